/*
 * Wraps another HID monitor, passing every call on. When this monitor was made with recordsChanges
 * (the host's first one), it records the outcome of start and each arrival or removal that wait
 * returns. Handles given to watchHandle are unwrapped first, so the monitor underneath only ever
 * sees the handles its own host opened.
 */
#include "devio/platform/RecordingHidMonitor.h"

#include "devio/platform/RecordingHidHandle.h"

namespace devio {

RecordingHidMonitor::RecordingHidMonitor(std::unique_ptr<IHidMonitor> monitor, std::shared_ptr<HidTraceWriter> writer,
                                         bool recordsChanges)
    : monitor_(std::move(monitor)), writer_(std::move(writer)), recordsChanges_(recordsChanges) {}

HostResult<bool> RecordingHidMonitor::start() {
    auto result = monitor_->start();
    if (recordsChanges_) {
        writer_->with([&](HidTraceWriter::Lines& lines) {
            // Only the success or error code is recorded; the result is returned unchanged.
            lines.add("monitor", result.ok() ? std::string("ok") : "error " + std::to_string(result.error));
        });
    }
    return result;
}

HidMonitorEvent RecordingHidMonitor::wait() {
    HidMonitorEvent event = monitor_->wait();
    // Other event kinds are passed on without a trace line.
    const bool change = event.kind == HidMonitorEventKind::Arrival || event.kind == HidMonitorEventKind::Removal;
    if (recordsChanges_ && change) {
        writer_->with([&](HidTraceWriter::Lines& lines) {
            lines.add(event.kind == HidMonitorEventKind::Arrival ? "arrival" : "removal", lines.path(event.path));
        });
    }
    return event;
}

HostResult<HidNotificationId> RecordingHidMonitor::watchHandle(const std::shared_ptr<IHidHandle>& handle) {
    // A recording handle is swapped for the handle it wraps; any other handle is passed as it is.
    if (const auto* recording = dynamic_cast<const RecordingHidHandle*>(handle.get())) {
        return monitor_->watchHandle(recording->inner());
    }
    return monitor_->watchHandle(handle);
}

}  // namespace devio
