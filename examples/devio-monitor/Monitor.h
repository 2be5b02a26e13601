#pragma once
// The monitor: follows every device the library announces and prints what
// happens to it. The library's run-loop items are run on the thread that
// calls run(), so every line is printed from there.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>

#include "devio/base/IDeviceManager.h"
#include "devio/base/Subscriber.h"
#include "examples/devio-monitor/DeviceWatch.h"

namespace devio {
class CDevio;
}

namespace devio_monitor {

class Monitor : public devio::Subscriber<devio::IDeviceManager::RunLoopEvent>,
                public devio::Subscriber<devio::IDeviceManager::ArrivalRemoval> {
public:
    using Clock = std::chrono::steady_clock;

    // eventLimit: run() returns after this many device events.
    Monitor(devio::CDevio& facade, std::ostream& out, std::optional<unsigned> eventLimit);
    ~Monitor() override;
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // Turns directly attached devices on and follows the devices present
    // now and later. False when the library is not available.
    bool start();
    // Runs the library's events until stopRequested() is true, the deadline
    // passes or the event limit is reached.
    void run(const std::function<bool()>& stopRequested, std::optional<Clock::time_point> deadline);
    unsigned deviceEvents() const { return device_events_; }

    void onRunLoopEvent() override;  // any thread
    void onDeviceArrival(std::shared_ptr<devio::IDevice> device) override;
    void onDeviceRemoval(std::shared_ptr<devio::IDevice> device) override;

private:
    bool takeWakeUp(std::chrono::milliseconds wait);
    void print(const std::string& line, bool deviceEvent);
    bool limitReached() const { return limit_ && device_events_ >= *limit_; }

    devio::CDevio& facade_;
    std::ostream& out_;
    const std::optional<unsigned> limit_;
    unsigned device_events_ = 0;
    std::map<devio::IDevice*, std::unique_ptr<DeviceWatch>> watches_;

    std::mutex wake_lock_;
    std::condition_variable woken_;
    unsigned wake_ups_ = 0;
};

}  // namespace devio_monitor
