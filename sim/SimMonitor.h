/*
 * Declares the simulated host's device-change monitor, which keeps no state of its own beyond the
 * shared backend and the monitor id that backend assigned to it.
 */
#pragma once
// Device-change notifications of the simulated host.

#include <memory>

#include "devio/platform/HidMonitor.h"
#include "sim/SimBackend.h"

namespace sim {

class SimMonitor : public devio::IHidMonitor {
public:
    explicit SimMonitor(std::shared_ptr<SimBackend> backend);
    ~SimMonitor() override;

    devio::HostResult<bool> start() override;
    devio::HidMonitorEvent wait() override;
    void wake() override;
    void stop() override;
    devio::HostResult<devio::HidNotificationId> watchHandle(const std::shared_ptr<devio::IHidHandle>& handle) override;
    void unwatchHandle(devio::HidNotificationId notification) override;

private:
    const std::shared_ptr<SimBackend> backend_;
    // Must stay declared after backend_: the constructor creates it through backend_, and members
    // initialise in declaration order.
    const std::uint64_t id_;
};

}  // namespace sim
