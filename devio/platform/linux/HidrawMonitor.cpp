/*
 * Turns udev hidraw events and events from extra poll sources into monitor events that wait()
 * hands out one at a time. start() opens the extra sources once and then the udev monitor. wait()
 * first empties the pending_ queue, then polls the doorbell, the udev monitor and every extra
 * source together; translate() and the sources' process() refill the queue. Watches map
 * notification ids to handle paths, so a removal can name each watching handle.
 */
#include "devio/platform/linux/HidrawMonitor.h"

#include <poll.h>

#include <cerrno>

#include "devio/platform/HidHandle.h"
#include "devio/platform/HidText.h"
#include "devio/platform/linux/HidrawPath.h"

namespace devio {

HidrawMonitor::HidrawMonitor(std::shared_ptr<IUdevApi> udev, std::string source,
                             std::vector<std::shared_ptr<IPollSource>> extra)
    : udev_(std::move(udev)), source_(std::move(source)), extra_(std::move(extra)) {}

HidrawMonitor::~HidrawMonitor() {
    // Only sources that start() opened are closed.
    if (extraOpen_) {
        for (const auto& source : extra_) source->close();
    }
}

HostResult<bool> HidrawMonitor::start() {
    // Fails with EMFILE when the doorbell descriptor could not be created.
    if (!bell_.valid()) return HostResult<bool>::failure(EMFILE);
    // Sources are opened at most once, even when start() is called again after a failed monitor
    // open.
    if (!extraOpen_) {
        for (const auto& source : extra_) source->open();
        extraOpen_ = true;
    }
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
        std::vector<pollfd> fds = {{bell_.fd(), POLLIN, 0}, {monitor_ ? monitor_->fd() : -1, POLLIN, 0}};
        int timeout = -1;
        for (const auto& source : extra_) {
            fds.push_back({source->fd(), source->events(), 0});
            // The shortest non-negative time-out among sources that have a descriptor wins; if
            // none has one, poll() waits without limit.
            const int t = source->fd() < 0 ? -1 : source->timeoutMs();
            if (t >= 0 && (timeout < 0 || t < timeout)) timeout = t;
        }
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            // Nothing sensible can be waited on any more.
            return {HidMonitorEventKind::Stopped, {}, 0};
        }
        // The bell takes precedence in a pass; readiness of the other descriptors is seen again on
        // the next poll().
        if (fds[0].revents != 0) {
            bell_.drain();
            if (stopped_) return {HidMonitorEventKind::Stopped, {}, 0};
            return {HidMonitorEventKind::Wake, {}, 0};
        }
        if (fds[1].revents != 0) {
            if (const auto event = monitor_->receive()) translate(*event);
        }
        for (std::size_t k = 0; k < extra_.size(); ++k) {
            if (extra_[k]->fd() < 0) continue;
            // After a time-out (ready is 0) every source with a descriptor is processed, not only
            // the ready ones.
            if (fds[k + 2].revents == 0 && ready != 0) continue;
            std::vector<HidMonitorEvent> out;
            extra_[k]->process(out);
            for (auto& event : out) pending_.push_back(std::move(event));
        }
    }
}

void HidrawMonitor::translate(const UdevHidrawEvent& event) {
    const std::string path = hidtext::lowerCase(event.device.syspath);
    // Events for paths that do not end in hidraw/hidrawN are dropped.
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
    // The handle's path includes the HID instance counter, so a node name reused by a re-plugged
    // device gives a different syspath and fails with ENODEV.
    if (!present.ok() || hidtext::lowerCase(present.value->syspath) != handle->path()) {
        return HostResult<HidNotificationId>::failure(ENODEV);
    }
    std::lock_guard lock(mutex_);
    // Ids start at 1 and increase by one per watch.
    const HidNotificationId id = nextId_++;
    watches_[id] = handle->path();
    return HostResult<HidNotificationId>::success(id);
}

void HidrawMonitor::unwatchHandle(HidNotificationId notification) {
    std::lock_guard lock(mutex_);
    watches_.erase(notification);
}

}  // namespace devio
