#pragma once
// devio.Simulation: a simulated HID host (libdevio-sim) under the facade.
// One at a time: each one installs itself into the process's one facade,
// and its end leaves the facade without a host.

#include <cstdint>
#include <memory>
#include <string>

#include <devio/sim/SimulatedHost.h>

namespace devio::python {

class PythonSimulation {
public:
    // The GIL held: throws pybind11::value_error with the parser's message
    // for a scenario it does not understand.
    explicit PythonSimulation(const std::string& scenario);
    ~PythonSimulation();
    PythonSimulation(const PythonSimulation&) = delete;
    PythonSimulation& operator=(const PythonSimulation&) = delete;

    // Ends the device manager (its devices leave), then the simulated
    // devices. Idempotent; the GIL held.
    void close();
    bool closed() const { return !host_; }

    // These release the GIL.
    bool waitForProduct(int productId, int timeoutMs);
    int unplugAll();
    void replug();

    static std::string scenarioHelp();
    // At interpreter exit: closes the open one, if any.
    static void closeOpen();
    static bool anyOpen() { return open_ != nullptr; }

private:
    // A call keeps its own reference: another thread may close meanwhile.
    std::shared_ptr<SimulatedHost> host() const;

    std::shared_ptr<SimulatedHost> host_;
    // The GIL guards it.
    static PythonSimulation* open_;
};

}  // namespace devio::python
