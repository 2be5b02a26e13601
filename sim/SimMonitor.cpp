/*
 * Adapts the backend's monitor registry to the host monitor interface. Each instance registers one
 * monitor id with the shared backend at construction and removes it on destruction. Every call
 * forwards to the backend with that id.
 */
#include "sim/SimMonitor.h"

#include "sim/SimHandle.h"

namespace sim {

SimMonitor::SimMonitor(std::shared_ptr<SimBackend> backend)
    : backend_(std::move(backend)), id_(backend_->createMonitor()) {}

SimMonitor::~SimMonitor() { backend_->destroyMonitor(id_); }

devio::HostResult<bool> SimMonitor::start() {
    backend_->startMonitor(id_);
    return devio::HostResult<bool>::success(true);
}

devio::HidMonitorEvent SimMonitor::wait() { return backend_->waitMonitor(id_); }

void SimMonitor::wake() { backend_->wakeMonitor(id_); }

void SimMonitor::stop() { backend_->stopMonitor(id_); }

// Only handles opened through this same backend can be watched. A handle of another host type, or
// of a different SimBackend, fails with kSimErrBadHandle.
devio::HostResult<devio::HidNotificationId> SimMonitor::watchHandle(const std::shared_ptr<devio::IHidHandle>& handle) {
    const auto* sim = dynamic_cast<const SimHandle*>(handle.get());
    if (!sim || sim->backend() != backend_.get()) {
        return devio::HostResult<devio::HidNotificationId>::failure(kSimErrBadHandle);
    }
    return backend_->watch(id_, sim->id());
}

void SimMonitor::unwatchHandle(devio::HidNotificationId notification) { backend_->unwatch(id_, notification); }

}  // namespace sim
