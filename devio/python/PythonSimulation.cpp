#include "PythonSimulation.h"

#include <limits>
#include <stdexcept>

#include <pybind11/pybind11.h>

#include <devio/manager/CDevio.h>

#include "EventPump.h"

namespace py = pybind11;

namespace devio::python {

PythonSimulation* PythonSimulation::open_ = nullptr;

PythonSimulation::PythonSimulation(const std::string& scenario) {
    // A second host would replace the first one's in the facade, and the
    // first one's end would take it away again.
    if (open_ != nullptr) throw std::runtime_error("a Simulation is already open: close it first");
    std::string error;
    {
        py::gil_scoped_release nogil;
        host_ = SimulatedHost::start(scenario, &error);
    }
    if (!host_) throw py::value_error(error);
    open_ = this;
    // The host is installed for the facade's next device manager: end the
    // one made earlier, if any (its devices came from elsewhere).
    EventPump::instance().detach();
    py::gil_scoped_release nogil;
    CDevio::instance().reset();
}

PythonSimulation::~PythonSimulation() { close(); }

void PythonSimulation::close() {
    if (!host_) return;
    // Our subscriptions go before the manager does: no removals are queued
    // for a run loop that has nobody to answer it.
    EventPump::instance().detach();
    if (open_ == this) open_ = nullptr;
    std::shared_ptr<SimulatedHost> host = std::move(host_);
    py::gil_scoped_release nogil;
    host.reset();
}

std::shared_ptr<SimulatedHost> PythonSimulation::host() const {
    if (!host_) throw std::runtime_error("the Simulation is closed");
    return host_;
}

bool PythonSimulation::waitForProduct(int productId, int timeoutMs) {
    if (productId < 0 || productId > std::numeric_limits<std::uint16_t>::max()) {
        throw py::value_error("wait_for_product: pid must be from 0 to 0xFFFF");
    }
    if (timeoutMs < 0) throw py::value_error("wait_for_product: timeout_ms must not be negative");
    const std::shared_ptr<SimulatedHost> simulated = host();
    py::gil_scoped_release nogil;
    return simulated->waitForProduct(static_cast<std::uint16_t>(productId), timeoutMs);
}

int PythonSimulation::unplugAll() {
    const std::shared_ptr<SimulatedHost> simulated = host();
    py::gil_scoped_release nogil;
    return simulated->unplugAll();
}

void PythonSimulation::replug() {
    const std::shared_ptr<SimulatedHost> simulated = host();
    py::gil_scoped_release nogil;
    simulated->replug();
}

std::string PythonSimulation::scenarioHelp() { return SimulatedHost::scenarioHelp(); }

void PythonSimulation::closeOpen() {
    if (open_ != nullptr) open_->close();
}

}  // namespace devio::python
