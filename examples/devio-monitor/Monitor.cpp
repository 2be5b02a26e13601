/*
 * Drives the facade for the monitor. start() turns on USB and receiver devices, subscribes to
 * wake-ups and arrivals, and makes a DeviceWatch for each device present. Wake-ups may come on any
 * thread: onRunLoopEvent only counts them under wake_lock_ and signals woken_. run() takes them
 * one at a time and runs the library's queued items on its own thread, so every watch and every
 * print happens there.
 */
#include "examples/devio-monitor/Monitor.h"

#include "devio/base/ConfigItem.h"
#include "devio/manager/CDevio.h"

namespace devio_monitor {

namespace {

// How often run() looks at the stop request and the deadline while no event comes.
constexpr std::chrono::milliseconds kPollPeriod{50};

}  // namespace

Monitor::Monitor(devio::CDevio& facade, std::ostream& out, std::optional<unsigned> eventLimit)
    : facade_(facade), out_(out), limit_(eventLimit) {}

Monitor::~Monitor() {
    // Manager subscriptions end first; clearing watches_ then ends each watch's own subscriptions.
    devio::Subscriber<devio::IDeviceManager::RunLoopEvent>::unsubscribe_all();
    devio::Subscriber<devio::IDeviceManager::ArrivalRemoval>::unsubscribe_all();
    watches_.clear();
}

bool Monitor::start() {
    facade_.config_set(devio::kConfigUsbActive, true);
    facade_.config_set(devio::kConfigVarnelActive, true);  // receivers and the devices paired to them
    // Null when the library is not available, and start() then returns before subscribing.
    std::shared_ptr<devio::IDeviceManager> manager = facade_;
    if (!manager) return false;
    // Immediate delivery, because run() only drains the run loop after a wake-up, so the wake-up
    // itself cannot wait in that loop.
    devio::Subscriber<devio::IDeviceManager::RunLoopEvent>::subscribe(manager, devio::kDeliveryImmediate,
                                                                      "devio-monitor");
    devio::Subscriber<devio::IDeviceManager::ArrivalRemoval>::subscribe(manager, devio::kDeliveryRunLoop,
                                                                        "devio-monitor");
    // Present devices go through the arrival path, whose duplicate check keeps a device announced
    // both ways from getting two watches.
    for (const auto& device : facade_.devices()) onDeviceArrival(device);
    return true;
}

void Monitor::run(const std::function<bool()>& stopRequested, std::optional<Clock::time_point> deadline) {
    while (!limitReached() && !stopRequested()) {
        // Checked once per pass, so the deadline can be passed by up to one poll period plus one
        // run-loop call.
        if (deadline && Clock::now() >= *deadline) return;
        // Each wake-up taken leads to one call_event_from_runloop; with none within 50 ms, the
        // loop only rechecks its stop conditions.
        if (takeWakeUp(kPollPeriod)) facade_.call_event_from_runloop();
    }
}

bool Monitor::takeWakeUp(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(wake_lock_);
    // The predicate absorbs spurious wakes, and a count instead of a flag keeps wake-ups that come
    // faster than run() takes them.
    if (!woken_.wait_for(lock, wait, [this] { return wake_ups_ > 0; })) return false;
    --wake_ups_;
    return true;
}

void Monitor::onRunLoopEvent() {
    {
        std::lock_guard<std::mutex> guard(wake_lock_);
        ++wake_ups_;
    }
    // Notified after the lock is released, so the woken thread does not block on it at once.
    woken_.notify_one();
}

void Monitor::onDeviceArrival(std::shared_ptr<devio::IDevice> device) {
    // Null devices and devices already watched are ignored.
    if (!device || watches_.count(device.get()) != 0) return;
    // The key is taken before device is moved into the watch.
    devio::IDevice* const key = device.get();
    watches_[key] = std::make_unique<DeviceWatch>(
        std::move(device), [this](const std::string& line, bool deviceEvent) { print(line, deviceEvent); });
}

void Monitor::onDeviceRemoval(std::shared_ptr<devio::IDevice> device) {
    const auto found = watches_.find(device.get());
    if (found == watches_.end()) return;
    print("removal: " + found->second->label(), false);
    // Erasing destroys the watch, which ends its subscriptions.
    watches_.erase(found);
}

void Monitor::print(const std::string& line, bool deviceEvent) {
    // Events past the limit are not printed: the output shows exactly what was counted.
    if (deviceEvent && limitReached()) return;
    out_ << line << std::endl;
    // Counted only once printed: with a limit of 3, run() stops after the third, and any later
    // event in the same pass is dropped.
    if (deviceEvent) ++device_events_;
}

}  // namespace devio_monitor
