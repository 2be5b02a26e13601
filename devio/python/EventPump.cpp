#include "EventPump.h"

#include <utility>

#include <devio/base/ConfigItem.h>
#include <devio/base/Producer.h>
#include <devio/base/ThreadError.h>
#include <devio/manager/CDevio.h>

#include "DevioFailure.h"
#include "PythonDevice.h"

namespace py = pybind11;

namespace devio::python {

namespace {

using Clock = std::chrono::steady_clock;

// How soon a wait notices Ctrl-C: signals are only handled with the GIL held.
constexpr auto kSignalSlice = std::chrono::milliseconds(100);
// Longer timeouts are waits without end (and would overflow the clock).
constexpr double kLongestTimeout = 1e9;

}  // namespace

EventPump& EventPump::instance() {
    static EventPump* const pump = new EventPump();
    return *pump;
}

EventPump::~EventPump() {
    Subscriber<IDeviceManager::RunLoopEvent>::unsubscribe_all();
    Subscriber<IDeviceManager::ArrivalRemoval>::unsubscribe_all();
}

// ---- the device manager ----

std::shared_ptr<IDeviceManager> EventPump::attachLocked() {
    if (shut_down_) {
        set_thread_error(BusUnavailable);
        return nullptr;
    }
    std::shared_ptr<IDeviceManager> manager = CDevio::instance();
    if (!manager) return nullptr;
    // A live weak reference cannot alias a newer manager at the same address.
    if (attached_.lock() == manager) return manager;
    leaveLocked();
    // Before the arrival subscription connects the buses: a later change
    // would connect them a second time.
    configureLocked(*manager);
    Subscriber<IDeviceManager::RunLoopEvent>::subscribe(manager, kDeliveryImmediate, "devio.pump wake-ups");
    // Refused when there is no host to connect to; devices() then says why.
    Subscriber<IDeviceManager::ArrivalRemoval>::subscribe(manager, kDeliveryRunLoop, "devio arrivals");
    attached_ = manager;
    return manager;
}

bool EventPump::configureLocked(IDeviceManager& manager) {
    if (usb_ && !manager.config_set(kConfigUsbActive, *usb_)) return false;
    if (receivers_ && !manager.config_set(kConfigVarnelActive, *receivers_)) return false;
    return true;
}

void EventPump::leaveLocked() {
    Subscriber<IDeviceManager::ArrivalRemoval>::unsubscribe_all();
    Subscriber<IDeviceManager::RunLoopEvent>::unsubscribe_all();
    attached_.reset();
    // Wake-ups of the old manager's queue: it goes with it.
    std::lock_guard<std::mutex> guard(wake_lock_);
    wakeups_ = 0;
}

void EventPump::attach() {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> guard(attach_lock_);
    attachLocked();
}

void EventPump::detach() {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> guard(attach_lock_);
    leaveLocked();
}

void EventPump::shutdown() {
    {
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> guard(attach_lock_);
        leaveLocked();
        shut_down_ = true;
    }
    on_arrival_ = py::object();
    on_removal_ = py::object();
    callback_failure_ = nullptr;
}

void EventPump::enable(bool usb, bool receivers) {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> guard(attach_lock_);
    usb_ = usb;
    receivers_ = receivers;
    std::shared_ptr<IDeviceManager> manager = attachLocked();
    if (!manager || !configureLocked(*manager)) throw DevioFailure::fromThread("enable");
}

std::vector<std::shared_ptr<IDevice>> EventPump::devices() {
    py::gil_scoped_release nogil;
    {
        std::lock_guard<std::mutex> guard(attach_lock_);
        attachLocked();
    }
    ThreadError::clear();
    std::vector<std::shared_ptr<IDevice>> list = CDevio::instance().devices();
    if (list.empty() && ThreadError::current().err != NoError) throw DevioFailure::fromThread("devices");
    return list;
}

// ---- callbacks ----

namespace {

py::object checkedCallback(const py::object& callback, const char* what) {
    if (callback.is_none()) return py::object();
    if (!PyCallable_Check(callback.ptr())) throw py::type_error(std::string(what) + ": expects a callable or None");
    return callback;
}

}  // namespace

void EventPump::setArrival(py::object callback) { on_arrival_ = checkedCallback(callback, "on_arrival"); }

void EventPump::setRemoval(py::object callback) { on_removal_ = checkedCallback(callback, "on_removal"); }

void EventPump::onDeviceArrival(std::shared_ptr<IDevice> device) { deliver(true, std::move(device)); }

void EventPump::onDeviceRemoval(std::shared_ptr<IDevice> device) { deliver(false, std::move(device)); }

// Runs on the thread that answers the wake-up: pump()'s, with the GIL held.
void EventPump::deliver(bool arrival, std::shared_ptr<IDevice> device) {
    py::gil_scoped_acquire gil;
    // A copy: the callback may replace itself.
    py::object callback = arrival ? on_arrival_ : on_removal_;
    if (!callback) return;
    try {
        callback(PythonDevice(std::move(device)));
    } catch (...) {
        // Not through the library's frames: pump() rethrows it once this item is done.
        if (!callback_failure_) callback_failure_ = std::current_exception();
    }
}

// ---- the run loop ----

// Any thread, under a producer's lock: count and wake, nothing more.
void EventPump::onRunLoopEvent() {
    {
        std::lock_guard<std::mutex> guard(wake_lock_);
        ++wakeups_;
    }
    woken_.notify_all();
}

bool EventPump::takeWakeUp() {
    std::lock_guard<std::mutex> guard(wake_lock_);
    if (wakeups_ == 0) return false;
    --wakeups_;
    return true;
}

bool EventPump::waitForWakeUp(std::optional<Clock::time_point> deadline) {
    for (;;) {
        Clock::time_point until = Clock::now() + kSignalSlice;
        if (deadline && *deadline < until) until = *deadline;
        bool woken = false;
        {
            py::gil_scoped_release nogil;
            std::unique_lock<std::mutex> lock(wake_lock_);
            woken = woken_.wait_until(lock, until, [this] { return wakeups_ > 0; });
        }
        if (woken) return true;
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        if (deadline && Clock::now() >= *deadline) return false;
    }
}

int EventPump::pump(std::optional<double> timeout) {
    if (timeout && !(*timeout >= 0)) throw py::value_error("pump: timeout must be 0 or more seconds, or None");
    // The library's run loop has one thread; a callback pumping would also
    // run the items queued behind its own.
    if (pumping_) throw std::runtime_error("pump() is already running, in a callback or on another thread");
    pumping_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{pumping_};

    attach();
    std::optional<Clock::time_point> deadline;
    if (timeout && *timeout < kLongestTimeout) {
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*timeout));
    }
    if (!waitForWakeUp(deadline)) return 0;
    int answered = 0;
    while (takeWakeUp()) {
        CDevio::instance().call_event_from_runloop();
        ++answered;
        if (callback_failure_) std::rethrow_exception(std::exchange(callback_failure_, nullptr));
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
    return answered;
}

}  // namespace devio::python
