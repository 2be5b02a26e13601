#pragma once
// A HID host's notification source, passed through, that tells its owner
// about every node that leaves (so a refused mouse that was unplugged is no
// longer said to be connected).

#include <functional>
#include <memory>
#include <string>

#include "devio/platform/HidMonitor.h"

namespace r88app {

class TracingHidMonitor : public devio::IHidMonitor {
public:
    // onRemoval: called on the waiting thread with the node's path.
    TracingHidMonitor(std::unique_ptr<devio::IHidMonitor> inner, std::function<void(const std::string&)> onRemoval);

    devio::HostResult<bool> start() override { return inner_->start(); }
    devio::HidMonitorEvent wait() override;
    void wake() override { inner_->wake(); }
    void stop() override { inner_->stop(); }
    devio::HostResult<devio::HidNotificationId> watchHandle(const std::shared_ptr<devio::IHidHandle>& handle) override {
        return inner_->watchHandle(handle);
    }
    void unwatchHandle(devio::HidNotificationId notification) override { inner_->unwatchHandle(notification); }

private:
    const std::unique_ptr<devio::IHidMonitor> inner_;
    const std::function<void(const std::string&)> onRemoval_;
};

}  // namespace r88app
