#pragma once
// libdevio-sim: a simulated HID host with simulated devices, so that a
// program of the library can be tested without a mouse. Starting one makes
// the facade (CDevio::instance()) work over it instead of this machine's
// devices; ending it gives the facade back without a host.

#include <cstdint>
#include <memory>
#include <string>

#include "devio/Export.h"

namespace devio {

class DEVIO_API SimulatedHost {
public:
    // scenario: "key=value,..." as the updater's --simulate takes it (empty:
    // the R88 mouse in application mode; scenarioHelp() lists the keys).
    // Installs the host into the facade: call before the facade's first use.
    // Null when the scenario is not understood; error then says why.
    static std::unique_ptr<SimulatedHost> start(const std::string& scenario = {}, std::string* error = nullptr);
    // Ends the facade's device manager (its devices leave), then the devices.
    ~SimulatedHost();
    SimulatedHost(const SimulatedHost&) = delete;
    SimulatedHost& operator=(const SimulatedHost&) = delete;

    // Waits at most timeoutMs until a device with this USB product id is
    // plugged (true) or none is (false at the end of the wait).
    bool waitForProduct(std::uint16_t productId, int timeoutMs);
    bool waitForNoProduct(std::uint16_t productId, int timeoutMs);
    // Unplugs every simulated HID device (the library sees them leave);
    // returns how many were unplugged.
    int unplugAll();
    // Plugs the scenario's devices again, as at start.
    void replug();

    // The scenario keys, one per line, as --help shows them.
    static std::string scenarioHelp();

private:
    struct Parts;
    explicit SimulatedHost(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

}  // namespace devio
