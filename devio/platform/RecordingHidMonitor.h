#pragma once
// Device-change notifications of a RecordingHidHost: passed on, with the
// start's outcome and (for the host's first monitor) arrivals and removals
// recorded.

#include <memory>

#include "devio/platform/HidMonitor.h"
#include "devio/platform/HidTraceWriter.h"

namespace devio {

class RecordingHidMonitor : public IHidMonitor {
public:
    RecordingHidMonitor(std::unique_ptr<IHidMonitor> monitor, std::shared_ptr<HidTraceWriter> writer, bool recordsChanges);

    HostResult<bool> start() override;
    HidMonitorEvent wait() override;
    void wake() override { monitor_->wake(); }
    void stop() override { monitor_->stop(); }
    // The host underneath knows its own handles only.
    HostResult<HidNotificationId> watchHandle(const std::shared_ptr<IHidHandle>& handle) override;
    void unwatchHandle(HidNotificationId notification) override { monitor_->unwatchHandle(notification); }

private:
    const std::unique_ptr<IHidMonitor> monitor_;
    const std::shared_ptr<HidTraceWriter> writer_;
    const bool recordsChanges_;
};

}  // namespace devio
