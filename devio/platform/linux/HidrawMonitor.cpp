#include "devio/platform/linux/HidrawMonitor.h"

#include <poll.h>

#include <cerrno>

#include "devio/platform/HidHandle.h"
#include "devio/platform/HidText.h"
#include "devio/platform/linux/HidrawPath.h"

namespace devio {

HidrawMonitor::HidrawMonitor(std::shared_ptr<IUdevApi> udev, std::string source)
    : udev_(std::move(udev)), source_(std::move(source)) {}

HostResult<bool> HidrawMonitor::start() {
    if (!bell_.valid()) return HostResult<bool>::failure(EMFILE);
    auto opened = udev_->openMonitor(source_);
    if (!opened.ok()) return HostResult<bool>::failure(opened.error);
    monitor_ = std::move(*opened.value);
    return HostResult<bool>::success(true);
}

void HidrawMonitor::wake() { bell_.signal(); }

void HidrawMonitor::stop() {
    stopped_ = true;
    bell_.signal();
}

HidMonitorEvent HidrawMonitor::wait() {
    for (;;) {
        if (stopped_) return {HidMonitorEventKind::Stopped, {}, 0};
        if (!pending_.empty()) {
            HidMonitorEvent event = std::move(pending_.front());
            pending_.pop_front();
            return event;
        }
        pollfd fds[2] = {{bell_.fd(), POLLIN, 0}, {monitor_ ? monitor_->fd() : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            // Nothing sensible can be waited on any more.
            return {HidMonitorEventKind::Stopped, {}, 0};
        }
        if (fds[0].revents != 0) {
            bell_.drain();
            if (stopped_) return {HidMonitorEventKind::Stopped, {}, 0};
            return {HidMonitorEventKind::Wake, {}, 0};
        }
        if (fds[1].revents != 0) {
            if (const auto event = monitor_->receive()) translate(*event);
        }
    }
}

void HidrawMonitor::translate(const UdevHidrawEvent& event) {
    const std::string path = hidtext::lowerCase(event.device.syspath);
    if (HidrawPath::nodeName(path).empty()) return;
    if (event.action == "add") {
        pending_.push_back({HidMonitorEventKind::Arrival, path, 0});
    } else if (event.action == "remove") {
        pending_.push_back({HidMonitorEventKind::Removal, path, 0});
        std::lock_guard lock(mutex_);
        for (const auto& [id, watched] : watches_) {
            if (watched == path) pending_.push_back({HidMonitorEventKind::HandleRemoval, path, id});
        }
    }
}

HostResult<HidNotificationId> HidrawMonitor::watchHandle(const std::shared_ptr<IHidHandle>& handle) {
    if (!handle || !handle->isOpen()) return HostResult<HidNotificationId>::failure(EBADF);
    // A device that left before the registration would never report it.
    const auto present = udev_->hidrawBySysname(HidrawPath::nodeName(handle->path()));
    if (!present.ok() || hidtext::lowerCase(present.value->syspath) != handle->path()) {
        return HostResult<HidNotificationId>::failure(ENODEV);
    }
    std::lock_guard lock(mutex_);
    const HidNotificationId id = nextId_++;
    watches_[id] = handle->path();
    return HostResult<HidNotificationId>::success(id);
}

void HidrawMonitor::unwatchHandle(HidNotificationId notification) {
    std::lock_guard lock(mutex_);
    watches_.erase(notification);
}

}  // namespace devio
