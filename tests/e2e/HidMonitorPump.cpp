/*
 * Moves monitor events onto a queue from a background thread, so a test can wait for one
 * particular event without losing the others. The thread started in the constructor blocks in the
 * monitor's wait() and appends each event under the mutex. expect() takes out the first matching
 * event and leaves the rest in their order. The destructor stops the monitor and joins the thread.
 */
#include "tests/e2e/HidMonitorPump.h"

#include <algorithm>

namespace e2e {

HidMonitorPump::HidMonitorPump(devio::IHidMonitor& monitor) : monitor_(monitor) {
    thread_ = std::thread([this] {
        for (;;) {
            devio::HidMonitorEvent e = monitor_.wait();
            std::lock_guard lock(mutex_);
            // A Stopped event ends the thread without being kept. It is the thread's only way out,
            // so the destructor's join() depends on stop() producing it.
            if (e.kind == devio::HidMonitorEventKind::Stopped) return;
            events_.push_back(std::move(e));
            cv_.notify_all();
        }
    });
}

HidMonitorPump::~HidMonitorPump() {
    monitor_.stop();
    thread_.join();
}

std::optional<devio::HidMonitorEvent> HidMonitorPump::expect(
    const std::function<bool(const devio::HidMonitorEvent&)>& match, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<devio::HidMonitorEvent> found;
    // The predicate is tried before any waiting, so an event kept earlier is returned at once. On
    // timeout, found stays empty.
    cv_.wait_for(lock, timeout, [&] {
        const auto it = std::find_if(events_.begin(), events_.end(), match);
        if (it == events_.end()) return false;
        found = *it;
        events_.erase(it);
        return true;
    });
    return found;
}

}  // namespace e2e
