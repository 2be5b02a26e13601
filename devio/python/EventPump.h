#pragma once
// The module's one subscriber to the facade's device manager, and the run
// loop that devio.pump() drives on the calling Python thread.
//
// Threads: run-loop wake-ups arrive on the library's threads (immediate
// delivery) and only count, under wake_lock_, never touching Python.
// Arrivals and removals are run-loop items: they run inside pump(), which
// holds the GIL while it runs them, so the Python callbacks run on the
// pumping thread. Everything else here that calls the library releases the
// GIL first; attach_lock_ keeps the subscriptions consistent between
// threads.
//
// The facade makes a new device manager after each reset (a Simulation's
// end, use_this_machine()): attach() notices and subscribes again, giving
// the new manager the settings of enable() first.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <pybind11/pybind11.h>

#include <devio/base/IDeviceManager.h>
#include <devio/base/Subscriber.h>

namespace devio::python {

class EventPump : public Subscriber<IDeviceManager::ArrivalRemoval>, public Subscriber<IDeviceManager::RunLoopEvent> {
public:
    // Made on first use and never destroyed: at interpreter exit shutdown()
    // empties it while Python still runs; nothing is left for C++ exit.
    static EventPump& instance();

    // The calls below hold the GIL on entry.

    // Remembers the settings for every later device manager and applies
    // them to the current one.
    void enable(bool usb, bool receivers);
    std::vector<std::shared_ptr<IDevice>> devices();
    // None clears.
    void setArrival(pybind11::object callback);
    void setRemoval(pybind11::object callback);
    // Waits up to timeout seconds (forever when empty) for a wake-up, then
    // answers every pending one; returns how many it answered. Rethrows the
    // first exception of a callback, leaving the other wake-ups pending.
    int pump(std::optional<double> timeout);

    // Leaves the current device manager: before the facade releases it.
    void detach();
    // At interpreter exit: drops the callbacks and leaves for good.
    void shutdown();

    void onDeviceArrival(std::shared_ptr<IDevice> device) override;
    void onDeviceRemoval(std::shared_ptr<IDevice> device) override;
    void onRunLoopEvent() override;

private:
    EventPump() = default;
    ~EventPump() override;

    // The facade's current device manager (made on demand), subscribed to.
    // Empty once the facade is shut down. attach_lock_ held, GIL released.
    std::shared_ptr<IDeviceManager> attachLocked();
    // The settings of enable(); false (error set) when the manager refuses one.
    bool configureLocked(IDeviceManager& manager);
    void leaveLocked();
    // attachLocked() with the GIL released and the lock taken.
    void attach();
    // Waits for a wake-up until deadline (forever when empty); true when one came.
    bool waitForWakeUp(std::optional<std::chrono::steady_clock::time_point> deadline);
    bool takeWakeUp();
    void deliver(bool arrival, std::shared_ptr<IDevice> device);

    std::mutex attach_lock_;
    std::weak_ptr<IDeviceManager> attached_;
    std::optional<bool> usb_;
    std::optional<bool> receivers_;
    bool shut_down_ = false;

    std::mutex wake_lock_;
    std::condition_variable woken_;
    std::uint64_t wakeups_ = 0;

    // The GIL guards these.
    pybind11::object on_arrival_;
    pybind11::object on_removal_;
    std::exception_ptr callback_failure_;
    bool pumping_ = false;
};

}  // namespace devio::python
