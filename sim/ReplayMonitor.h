/*
 * Declares the replayed device monitor: a monitor id issued by the backend on construction, with
 * each call passed on to the backend under that id.
 */
#pragma once
// Device-change notifications of the replayed host: the recorded arrivals
// and removals as the replay reaches them.

#include <memory>

#include "devio/platform/HidMonitor.h"
#include "sim/ReplayBackend.h"

namespace sim {

class ReplayMonitor : public devio::IHidMonitor {
public:
    // Registers a monitor with the backend at once, before start is called.
    explicit ReplayMonitor(std::shared_ptr<ReplayBackend> backend);
    // Stops the monitor even when stop was already called, since the backend id outlives this
    // object only until then.
    ~ReplayMonitor() override;

    devio::HostResult<bool> start() override { return backend_->startMonitor(id_); }
    devio::HidMonitorEvent wait() override { return backend_->waitMonitor(id_); }
    void wake() override { backend_->wakeMonitor(id_); }
    void stop() override { backend_->stopMonitor(id_); }
    devio::HostResult<devio::HidNotificationId> watchHandle(const std::shared_ptr<devio::IHidHandle>& handle) override;
    void unwatchHandle(devio::HidNotificationId notification) override { backend_->unwatch(id_, notification); }

private:
    const std::shared_ptr<ReplayBackend> backend_;
    const std::uint64_t id_;
};

}  // namespace sim
