#pragma once
// Runs a host's notification source on its own thread and keeps its events
// until a test takes them.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "devio/platform/HidMonitor.h"

namespace e2e {

class HidMonitorPump {
public:
    // The monitor must be started already.
    explicit HidMonitorPump(devio::IHidMonitor& monitor);
    ~HidMonitorPump();
    HidMonitorPump(const HidMonitorPump&) = delete;
    HidMonitorPump& operator=(const HidMonitorPump&) = delete;

    // The first kept event that matches, removed from the list; nothing
    // after the time limit.
    std::optional<devio::HidMonitorEvent> expect(const std::function<bool(const devio::HidMonitorEvent&)>& match,
                                                 std::chrono::milliseconds timeout);

private:
    devio::IHidMonitor& monitor_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<devio::HidMonitorEvent> events_;
    std::thread thread_;
};

}  // namespace e2e
