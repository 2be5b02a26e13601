/*
 * Watches HID devices through a monitor from the host on a thread of its own, and turns what it
 * reports into PlugUnplug events for subscribers. The thread starts lazily, on the first
 * subscription, enumeration, posted device change or handle registration; a start failure is
 * remembered and every later start throws. Device handles are registered, unregistered and closed
 * on that thread: calls from other threads are queued on requests_ and the monitor is woken so
 * that it drains the queue. Every device change, whatever its kind, is also passed on to the
 * Bluetooth bus and the secondary buses this bus owns. The destructor stops the monitor and joins
 * the thread, or detaches it when it runs on that thread.
 */
#include "devio/hardware/Win32Bus.h"

#include <exception>

#include "devio/base/ConfigItem.h"
#include "devio/base/DevioException.h"
#include "devio/base/IBusOwner.h"
#include "devio/base/ThreadError.h"
#include "devio/hardware/BluetoothMicrosoftBus.h"
#include "devio/hardware/DevicePresence.h"
#include "devio/hardware/GattBus.h"
#include "devio/hardware/Win32Device.h"
#include "devio/log/xLog.h"
#include "devio/platform/HidText.h"

namespace devio {

// Our own value: hosts that deliver other interface classes fill theirs.
const InterfaceClassId kHidInterfaceClass{0x3c, 0x61, 0x0e, 0x8a, 0x52, 0x4b, 0x4d, 0x17,
                                          0x9a, 0x2e, 0x71, 0x5d, 0xc4, 0x08, 0x12, 0x09};

namespace {

constexpr const char* kTag = "Win32Bus";

// Gives a name for the log only; nullptr for any other event, so the caller logs the number
// instead.
const char* event_name(unsigned event) {
    switch (event) {
    case kDeviceArrival: return "DBT_DEVICEARRIVAL";
    case kDeviceQueryRemove: return "DBT_DEVICEQUERYREMOVE";
    case kDeviceQueryRemoveFailed: return "DBT_DEVICEQUERYREMOVEFAILED";
    case kDeviceRemovePending: return "DBT_DEVICEREMOVEPENDING";
    case kDeviceRemoveComplete: return "DBT_DEVICEREMOVECOMPLETE";
    default: return nullptr;
    }
}

// A refused removal request counts as an arrival, so subscribers get onPlug again for that
// interface.
bool is_arrival(unsigned event) { return event == kDeviceArrival || event == kDeviceQueryRemoveFailed; }

// Each of the three removal stages is handled the same way, so one removal can produce more than
// one onUnplug.
bool is_removal(unsigned event) {
    return event == kDeviceQueryRemove || event == kDeviceRemovePending || event == kDeviceRemoveComplete;
}

}  // namespace

// init runs after make_shared because it hands weak_from_this to the buses it makes, and that is
// empty inside the constructor.
std::shared_ptr<Win32Bus> Win32Bus::create(std::weak_ptr<IBusOwner> owner, std::shared_ptr<IHidHost> host,
                                           Timing timing) {
    auto bus = std::make_shared<Win32Bus>(std::move(owner), std::move(host), timing);
    bus->init();
    return bus;
}

std::shared_ptr<Win32Bus> Win32Bus::create(std::weak_ptr<IBusOwner> owner, std::shared_ptr<IHidHost> host) {
    return create(std::move(owner), std::move(host), Timing{});
}

Win32Bus::Win32Bus(std::weak_ptr<IBusOwner> owner, std::shared_ptr<IHidHost> host, Timing timing)
    : owner_(std::move(owner)), host_(std::move(host)), timing_(timing) {}

// Without an owner every flag stays false and BusUnavailable is set, but init still goes on; a
// host with a Bluetooth stack still gets its Bluetooth bus, made inactive.
void Win32Bus::init() {
    bool bluetooth = false;
    bool ble = false;
    bool bleMonitor = false;
    if (auto owner = owner_.lock()) {
        bluetooth = owner->config_enabled(kConfigBluetoothActive);
        ble = owner->config_enabled(kConfigBleActive);
        bleMonitor = owner->config_enabled(kConfigBleMonitor);
    } else {
        set_thread_error(BusUnavailable);
    }
    xLogPrint(kTag, 2, "devio::Win32Bus::init", "Win32Bus::init");
    // A host with a Bluetooth stack gets the classic Bluetooth bus (and with
    // it the pairing filter); its notifications come on this bus's thread.
    if (std::shared_ptr<IBluetoothHost> stack = host_ ? host_->bluetooth() : nullptr) {
        // The Bluetooth bus is made whenever the host has a stack; the flags only decide whether
        // it is active.
        const bool active = bluetooth || ble;
        std::lock_guard lock(buses_mutex_);
        bluetooth_.push_back(std::make_shared<BluetoothMicrosoftBus>(weak_from_this(), active, std::move(stack), owner_));
    }
    // A GattBus is added only when BLE or the BLE monitor is enabled and the host offers a GATT
    // host.
    if ((ble || bleMonitor) && host_ && host_->gattHost()) {
        add_secondary_bus(std::make_shared<GattBus>(weak_from_this()));
    }
    xLogPrint(kTag, 3, "devio::Win32Bus::init", "Win32Bus::init bt=%d ble=%d blemonitor=%d",
              bluetooth ? 1 : 0, ble ? 1 : 0, bleMonitor ? 1 : 0);
}

// stopping_ is set under the state lock, so a thread that is still starting sees it and returns
// before it stores a monitor; closing requests_ keeps new tasks from being queued.
Win32Bus::~Win32Bus() {
    constexpr const char* fn = "devio::Win32Bus::~Win32Bus";
    xLogPrint(kTag, 2, fn, "Win32Bus::~Win32Bus enter");
    std::shared_ptr<IHidMonitor> monitor;
    {
        std::lock_guard lock(state_mutex_);
        stopping_ = true;
        monitor = monitor_;
    }
    requests_.close();
    // A thread cannot join itself, so it releases its handles here and detaches; life_->detached
    // tells the thread code to return without touching the bus again.
    if (on_bus_thread()) {
        // Destroyed by a handler on our own thread: that thread may not join
        // itself, so it lets go of everything now and ends on its own.
        xLogPrint(kTag, 2, fn, "Win32Bus::~Win32Bus on its own thread, detaching it");
        release_all_on_thread();
        if (monitor) monitor->stop();
        life_->detached = true;
        thread_.detach();
    } else {
        // Stopping the monitor makes its wait return Stopped, which ends the loop so that the join
        // can finish.
        if (monitor) monitor->stop();
        if (thread_.joinable()) {
            xLogPrint(kTag, 2, fn, "Win32Bus::~Win32Bus joining thread");
            // Any exception from join is swallowed, since it would otherwise leave the destructor.
            try {
                thread_.join();
            } catch (...) {
            }
        }
    }
    xLogPrint(kTag, 2, fn, "Win32Bus::~Win32Bus exit");
}

// ---- start ----

void Win32Bus::lazyStart() {
    // start_mutex_ lets only one caller start the thread. The thread gets up to timing_.start to
    // set window_started_; if it ends or the time runs out first, start_failed_ is set and this
    // and every later call throw WindowCreationFailed.
    constexpr const char* fn = "devio::Win32Bus::lazyStart";
    xLogPrint(kTag, 2, fn, "Win32Bus::lazyStart enter");
    std::lock_guard start_lock(start_mutex_);
    if (start_failed_) {
        xLogPrint(kTag, 1, fn, "Win32Bus::lazyStart exit (bus thread failed to start)");
        throw DevioException("bus thread did not start", WindowCreationFailed, 0);
    }
    if (started_) {
        xLogPrint(kTag, 3, fn, "Win32Bus::lazyStart already started");
    } else {
        xLogPrint(kTag, 2, fn, "Win32Bus::lazyStart performing startup");
        // Throwing here does not set start_failed_, so a later call tries the whole start again.
        if (!host_) throw DevioException("no HID host", HostApiMissing, 0);
        {
            std::lock_guard lock(state_mutex_);
            window_started_ = false;
        }
        // The thread gets the raw bus and its own share of life_, so the life record still exists
        // after a detached bus is gone.
        thread_ = std::thread(&Win32Bus::window_thread_static, this, life_);
        xLogPrint(kTag, 2, fn, "Win32Bus::lazyStart waiting");
        std::unique_lock lock(state_mutex_);
        state_changed_.wait_for(lock, timing_.start, [&] { return window_started_ || thread_ended_; });
        if (!window_started_) {
            start_failed_ = true;
            xLogPrint(kTag, 0, fn, "Win32Bus::lazyStart exit (bus thread failed to start)");
            throw DevioException("bus thread did not start", WindowCreationFailed, 0);
        }
        started_ = true;
    }
    xLogPrint(kTag, 2, fn, "Win32Bus::lazyStart exit");
}

// A failed start becomes the thread error and the subscription is refused by returning false.
bool Win32Bus::on_subscribe(IHardwareBus::PlugUnplug* /*subscriber*/) {
    try {
        lazyStart();
    } catch (const DevioException& e) {
        e.to_thread_error();
        xLogPrint(kTag, 1, "devio::Win32Bus::on_subscribe", "Win32Bus::on_subscribe exception");
        return false;
    }
    return true;
}

// ---- the bus thread ----

void Win32Bus::window_thread_static(Win32Bus* bus, std::shared_ptr<ThreadLife> life) {
    // Catches everything so that no exception leaves the thread. Marking the thread ended wakes
    // lazyStart at once instead of letting it wait out timing_.start.
    constexpr const char* fn = "devio::Win32Bus::window_thread_static";
    xLogPrint(kTag, 2, fn, "Win32Bus::window_thread_static start");
    try {
        bus->window_thread(life);
    } catch (...) {
        // Once detached the bus may already be destroyed, so bus must not be used.
        if (life->detached) return;
        xLogPrint(kTag, 1, fn, "Win32Bus::window_thread_static exception");
        set_thread_error(WindowThreadException);
        bus->report_unreported("Win32Bus::window_thread_static");
        bus->mark_thread_ended();
    }
    if (life->detached) return;
    xLogPrint(kTag, 2, fn, "Win32Bus::window_thread_static end");
}

void Win32Bus::window_thread(const std::shared_ptr<ThreadLife>& life) {
    constexpr const char* fn = "devio::Win32Bus::window_thread";
    xLogPrint(kTag, 2, fn, "Win32Bus::window_thread start");
    // Set first, so on_bus_thread is true for every handler and task run below and they run inline
    // instead of queuing on themselves.
    thread_id_ = std::this_thread::get_id();
    // A null monitor throws; window_thread_static then marks the thread ended and lazyStart fails.
    std::shared_ptr<IHidMonitor> monitor(host_->createMonitor());
    if (!monitor) {
        xLogPrint(kTag, 0, fn, "Win32Bus::window_thread CreateWindowEx failed, err=%d", 0);
        throw DevioException("could not create window", WindowCreationFailed, 0);
    }
    {
        std::lock_guard lock(state_mutex_);
        // The destructor is already running: report the end and return without storing the
        // monitor.
        if (stopping_) {
            thread_ended_ = true;
            state_changed_.notify_all();
            return;
        }
        monitor_ = monitor;
    }
    // A start failure is reported but not fatal: window_started_ is still set below, so lazyStart
    // succeeds and the bus runs without seeing arrivals.
    const HostResult<bool> started = monitor->start();
    if (!started.ok()) {
        // The bus goes on, but sees no arrivals.
        xLogPrint(kTag, 1, fn, "-hid- RegisterDeviceNotification_worker failed, syserr=%d",
                  static_cast<int>(started.error));
        set_thread_error(RegisterInterfaceNotificationFailed, started.error);
        report_unreported("Win32Bus::window_thread");
    }
    {
        std::lock_guard lock(state_mutex_);
        window_started_ = true;
        state_changed_.notify_all();
    }
    xLogPrint(kTag, 2, fn, "Win32Bus::window_thread_has_started");
    for (;;) {
        // Blocks until the monitor has an event; Stopped comes after the destructor calls stop.
        const HidMonitorEvent event = monitor->wait();
        if (event.kind == HidMonitorEventKind::Stopped) break;
        const bool go_on = handle_monitor_event(event);
        // A handler may have dropped the last reference to this bus.
        if (life->detached) return;
        if (!go_on) break;
    }
    // Closing before the last drain means no task can be queued after it.
    requests_.close();
    requests_.drain();
    // Every tracked handle is closed and unwatched before thread_ended_ is set.
    release_all_on_thread();
    mark_thread_ended();
    xLogPrint(kTag, 2, fn, "Win32Bus::window_thread end");
}

void Win32Bus::mark_thread_ended() {
    std::lock_guard lock(state_mutex_);
    thread_ended_ = true;
    state_changed_.notify_all();
}

// Holding self keeps the bus alive for the whole handler. Arrival and Removal are turned into
// interface headers of the HID class, so they follow the same path through processDeviceChange as
// changes posted from other threads.
bool Win32Bus::handle_monitor_event(const HidMonitorEvent& event) {
    const std::shared_ptr<Win32Bus> self = weak_from_this().lock();
    if (!self) return false;  // being destroyed: the destructor stops us
    DeviceChangeHeader header;
    switch (event.kind) {
    case HidMonitorEventKind::Arrival:
    case HidMonitorEventKind::Removal:
        header.device_type = kDeviceTypeInterface;
        header.interface_class = kHidInterfaceClass;
        header.path = event.path;
        // A Removal maps to kDeviceRemoveComplete, one of the stages is_removal accepts.
        processDeviceChange(event.kind == HidMonitorEventKind::Arrival ? kDeviceArrival : kDeviceRemoveComplete,
                            &header);
        break;
    case HidMonitorEventKind::HandleRemoval:
        // A removal for a watched handle carries its notification id, which processDeviceChange
        // uses to close the tracked handle.
        header.device_type = kDeviceTypeHandle;
        header.notification = static_cast<std::uintptr_t>(event.notification);
        processDeviceChange(kDeviceRemoveComplete, &header);
        break;
    case HidMonitorEventKind::PowerResume:
        xLogPrint(kTag, 2, "devio::Win32Bus::WindowProc", "Win32Bus WM_POWERBROADCAST - PBT_APMRESUMEAUTOMATIC");
        produce([](IHardwareBus::PlugUnplug* s) { s->onPowerChange(false); }, "Win32Bus::PlugUnplug::onPowerChange");
        break;
    case HidMonitorEventKind::Wake:
        // A Wake comes from the wake callback in run_on_bus_thread; draining here runs the queued
        // tasks on this thread.
        requests_.drain();
        break;
    case HidMonitorEventKind::Stopped:
        return false;
    }
    return true;
}

// Before the thread starts, thread_id_ holds a default id, which equals no running thread's id, so
// this is false everywhere.
bool Win32Bus::on_bus_thread() const { return thread_id_.load() == std::this_thread::get_id(); }

// On the bus thread the task runs inline, because waiting on its own queue would never end.
// Otherwise it is refused when the thread is not up, has ended or the bus is stopping; if not
// refused, it is queued, the monitor is woken so its wait returns Wake, and the caller waits up to
// timing_.request.
bool Win32Bus::run_on_bus_thread(BusRequestQueue::Task task) {
    if (on_bus_thread()) {
        task();
        return true;
    }
    std::shared_ptr<IHidMonitor> monitor;
    {
        std::lock_guard lock(state_mutex_);
        if (!window_started_ || thread_ended_ || stopping_) return false;
        monitor = monitor_;
    }
    return requests_.run(std::move(task), timing_.request, [&monitor] { monitor->wake(); });
}

// The owner is reached only through a weak pointer; without it the error is only logged.
void Win32Bus::report_unreported(const char* context) {
    if (auto owner = owner_.lock()) {
        owner->report_unreported_error(context);
    } else {
        xLogPrint(kTag, 1, "devio::Win32Bus::window_thread", "Win32Bus::window_thread could not lock its owner");
    }
}

// ---- device-change messages ----

bool Win32Bus::post_device_change(unsigned event, DeviceChangeHeader header) {
    // Lets another thread feed a device change into the bus thread. The header is copied into a
    // shared_ptr held by the task, so it stays valid even after this caller stops waiting. The
    // task locks the bus again, so a bus being destroyed skips the change.
    try {
        lazyStart();
    } catch (const DevioException& e) {
        e.to_thread_error();
        return false;
    }
    auto shared = std::make_shared<DeviceChangeHeader>(std::move(header));
    const bool ran = run_on_bus_thread([this, event, shared] {
        if (const auto self = weak_from_this().lock()) processDeviceChange(event, shared.get());
    });
    // False covers both a thread that is not running and a task that was not run within
    // timing_.request.
    if (!ran) set_thread_error(BusUnavailable);
    return ran;
}

// Each event gets a new device object with instance 0, not the object that enumeration returned
// for the same path.
std::shared_ptr<IHardwareDevice> Win32Bus::fresh_device(const std::string& path) {
    return Win32Device::create(weak_from_this(), host_, path, 0);
}

// For an HID interface, an arrival produces onPlug and a removal onUnplug. A handle removal closes
// the tracked handle, and any other device type is only logged. Whatever the event or header, it
// is then forwarded to the owned buses. Only std::exception is caught here.
void Win32Bus::processDeviceChange(unsigned event, const DeviceChangeHeader* header) {
    constexpr const char* fn = "devio::Win32Bus::processDeviceChange";
    xLogPrint(kTag, 2, "devio::Win32Bus::WindowProc", "Win32Bus WM_DEVICECHANGE enter");
    try {
        if (const char* name = event_name(event)) {
            xLogPrint(kTag, 2, fn, "Win32Bus::processDeviceChange %s", name);
        } else {
            xLogPrint(kTag, 2, fn, "Win32Bus::processDeviceChange DBT=%d", static_cast<int>(event));
        }
        if (header != nullptr && is_arrival(event)) {
            if (header->device_type == kDeviceTypeInterface) {
                xLogPrint(kTag, 2, fn, "Win32Bus::processDeviceChange arrive type=DBT_DEVTYP_DEVICEINTERFACE");
                if (header->interface_class == kHidInterfaceClass) {
                    // Lowercased like the paths from enumeration, so the same interface gets the
                    // same path whichever way the host cased it.
                    const std::string path = hidtext::lowerCase(header->path);
                    xLogPrint(kTag, 2, fn, "-hid- arrive HID interface, path=%s", path.c_str());
                    // Locking fails while the bus is being destroyed; then no event is produced.
                    if (const auto self = weak_from_this().lock()) {
                        std::shared_ptr<IHardwareDevice> device = fresh_device(path);
                        xLogPrint(kTag, 2, fn, "Win32Bus::processDeviceChange arrive producing onPlug event");
                        produce([device](IHardwareBus::PlugUnplug* s) { s->onPlug(device); },
                                "Win32Bus::PlugUnplug::onPlug");
                    }
                }
            } else {
                xLogPrint(kTag, 2, fn, "Win32Bus::processDeviceChange arrive type=%d",
                          static_cast<int>(header->device_type));
            }
        } else if (header != nullptr && is_removal(event)) {
            if (header->device_type == kDeviceTypeHandle) {
                xLogPrint(kTag, 2, fn, "-hid- remove type=DBT_DEVTYP_HANDLE, handle=%08x",
                          static_cast<unsigned>(header->notification));
                // The entry is kept and marked closed, so a later unregister still finds it and
                // only unwatches it.
                closeTrackedHandle(static_cast<HidNotificationId>(header->notification));
            } else if (header->device_type == kDeviceTypeInterface) {
                xLogPrint(kTag, 2, fn, "Win32Bus::processDeviceChange remove type=DBT_DEVTYP_DEVICEINTERFACE");
                if (header->interface_class == kHidInterfaceClass) {
                    const std::string path = hidtext::lowerCase(header->path);
                    xLogPrint(kTag, 2, fn, "-hid- remove HID interface, path=%s", path.c_str());
                    if (const auto self = weak_from_this().lock()) {
                        std::shared_ptr<IHardwareDevice> device = fresh_device(path);
                        xLogPrint(kTag, 2, fn, "Win32Bus::processDeviceChange remove producing onUnplug event");
                        produce([device](IHardwareBus::PlugUnplug* s) { s->onUnplug(device); },
                                "Win32Bus::PlugUnplug::onUnplug");
                    }
                }
            } else {
                xLogPrint(kTag, 2, fn, "Win32Bus::processDeviceChange remove type=%d",
                          static_cast<int>(header->device_type));
            }
        }
        // Forwarded even with a null header or an event that is neither an arrival nor a removal.
        forward_device_change(event, header);
    } catch (const std::exception&) {
        xLogPrint(kTag, 1, "devio::Win32Bus::WindowProc", "Win32Bus WM_DEVICECHANGE exception");
    }
    xLogPrint(kTag, 2, "devio::Win32Bus::WindowProc", "Win32Bus WM_DEVICECHANGE exit");
}

// The lists are copied under the lock and called outside it, so a bus can call bluetooth_busses or
// add_secondary_bus without deadlocking. An exception from a Bluetooth bus reaches the catch in
// processDeviceChange, and the secondary buses then miss that event. Each secondary bus's
// exception is caught on its own, so the buses after it still get the event.
void Win32Bus::forward_device_change(unsigned event, const DeviceChangeHeader* header) {
    std::vector<std::shared_ptr<IBluetoothBus>> bluetooth;
    std::vector<std::shared_ptr<IHardwareSecondaryBus>> secondary;
    {
        std::lock_guard lock(buses_mutex_);
        bluetooth = bluetooth_;
        secondary = secondary_;
    }
    for (const auto& bus : bluetooth) bus->process_wm_devicechange(event, header);
    for (const auto& bus : secondary) {
        try {
            bus->process_wm_devicechange(event, header);
        } catch (const std::exception&) {
            xLogPrint(kTag, 1, "devio::Win32Bus::processDeviceChange", "Win32Bus WM_DEVICECHANGE secondary_busses exception");
        }
    }
}

// ---- handle tracking (bus thread) ----

HidNotificationId Win32Bus::register_handle_worker(const std::shared_ptr<IHidHandle>& handle) {
    // Runs on the bus thread. The monitor is read under the state lock and then used without it. A
    // failure, a missing monitor or an id of 0 returns 0, because callers take 0 as no
    // notification.
    constexpr const char* fn = "devio::Win32Bus::registerDeviceNotificationAndTakeOwnershipOfHandle_worker";
    std::shared_ptr<IHidMonitor> monitor;
    {
        std::lock_guard lock(state_mutex_);
        monitor = monitor_;
    }
    const HostResult<HidNotificationId> result =
        monitor ? monitor->watchHandle(handle) : HostResult<HidNotificationId>::failure(0);
    if (!result.ok() || *result.value == 0) {
        xLogPrint(kTag, 0, fn,
                  "registerDeviceNotificationAndTakeOwnershipOfHandle_worker: RegisterDeviceNotification failed, err=%d",
                  static_cast<int>(result.error));
        set_thread_error(RegisterDeviceNotificationFailed, result.error, "RegisterDeviceNotification");
        return 0;
    }
    const HidNotificationId notification = *result.value;
    std::lock_guard lock(tracked_mutex_);
    const auto found = tracked_.find(notification);
    if (found != tracked_.end()) {
        xLogPrint(kTag, 0, fn,
                  "registerDeviceNotificationAndTakeOwnershipOfHandle_worker: new notif %p to track handle %p already "
                  "tracking handle %p",
                  reinterpret_cast<void*>(notification), static_cast<void*>(handle.get()),
                  static_cast<void*>(found->second.handle.get()));
    } else {
        xLogPrint(kTag, 2, fn,
                  "registerDeviceNotificationAndTakeOwnershipOfHandle_worker: new notif %p to track handle %p",
                  reinterpret_cast<void*>(notification), static_cast<void*>(handle.get()));
    }
    // A repeated id is only logged, and its entry is replaced by the new handle, marked open.
    tracked_[notification] = TrackedHandle{handle, false};
    return notification;
}

// A zero id, a null handle or an untracked id changes nothing, and the monitor is not asked to
// unwatch. A handle already closed by a removal is not closed twice. Otherwise the handle given is
// closed, even when it differs from the tracked one. The id is then unwatched and the entry
// erased.
void Win32Bus::unregister_handle_worker(HidNotificationId notification, const std::shared_ptr<IHidHandle>& handle) {
    constexpr const char* fn = "devio::Win32Bus::unregisterDeviceNotificationAndCloseTrackedHandle_worker";
    // The state lock is released before the tracked lock is taken, so this method never holds
    // both.
    std::shared_ptr<IHidMonitor> monitor;
    {
        std::lock_guard lock(state_mutex_);
        monitor = monitor_;
    }
    std::lock_guard lock(tracked_mutex_);
    if (notification == 0 || !handle) {
        xLogPrint(kTag, 1, fn,
                  "unregisterDeviceNotificationAndCloseTrackedHandle_worker: NULL value (hNotification=%p, handle=%p)",
                  reinterpret_cast<void*>(notification), static_cast<void*>(handle.get()));
        return;
    }
    const auto found = tracked_.find(notification);
    if (found == tracked_.end()) {
        xLogPrint(kTag, 1, fn, "unregisterDeviceNotificationAndCloseTrackedHandle_worker hNotification not tracked");
        return;
    }
    if (found->second.closed) {
        xLogPrint(kTag, 2, fn, "unregisterDeviceNotificationAndCloseTrackedHandle_worker handle %08x already closed",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(handle.get())));
    } else {
        if (found->second.handle != handle) {
            xLogPrint(kTag, 0, fn, "unregisterDeviceNotificationAndCloseTrackedHandle_worker mismatch (tracked=%p, actual=%p)",
                      static_cast<void*>(found->second.handle.get()), static_cast<void*>(handle.get()));
        }
        handle->close();
        xLogPrint(kTag, 3, fn, "closed handle %08x", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(handle.get())));
    }
    if (monitor) monitor->unwatchHandle(notification);
    tracked_.erase(found);
}

// Called for a handle removal: it closes the handle and marks it closed, but leaves the entry and
// the watch for unregister_handle_worker to remove.
void Win32Bus::closeTrackedHandle(HidNotificationId notification) {
    constexpr const char* fn = "devio::Win32Bus::closeTrackedHandle";
    std::lock_guard lock(tracked_mutex_);
    if (notification == 0) {
        xLogPrint(kTag, 0, fn, "closeTrackedHandle: NULL value (hNotification=%px, handle=%p)",
                  reinterpret_cast<void*>(notification), static_cast<void*>(nullptr));
        return;
    }
    const auto found = tracked_.find(notification);
    if (found == tracked_.end()) {
        xLogPrint(kTag, 1, fn, "closeTrackedHandle hNotification not tracked");
        return;
    }
    if (found->second.closed) {
        xLogPrint(kTag, 2, fn, "handle %p already closed", static_cast<void*>(found->second.handle.get()));
        return;
    }
    found->second.handle->close();
    found->second.closed = true;
    xLogPrint(kTag, 2, fn, "closed handle %p", static_cast<void*>(found->second.handle.get()));
}

// Iterates a copy, because unregister_handle_worker takes tracked_mutex_ itself and erases the
// entry it handles.
void Win32Bus::release_all_on_thread() {
    std::map<HidNotificationId, TrackedHandle> copy;
    {
        std::lock_guard lock(tracked_mutex_);
        copy = tracked_;
    }
    for (const auto& [notification, tracked] : copy) unregister_handle_worker(notification, tracked.handle);
}

// ---- services for devices (any thread) ----

HidNotificationId Win32Bus::registerDeviceNotificationAndTakeOwnershipOfHandle(std::shared_ptr<IHidHandle> handle) {
    // May be called on any thread. A start failure is ignored here; run_on_bus_thread then refuses
    // the task and 0 is returned.
    constexpr const char* fn = "devio::Win32Bus::registerDeviceNotificationAndTakeOwnershipOfHandle";
    xLogPrint(kTag, 3, fn, "registerDeviceNotificationAndTakeOwnershipOfHandle enter, handle=%p",
              static_cast<void*>(handle.get()));
    struct Outcome {
        HidNotificationId notification = 0;
        ThreadError error;
    };
    try {
        lazyStart();  // a device made by hand may come before anything started the bus
    } catch (const DevioException&) {
    }
    // The outcome is shared with the task, so its writes stay valid even if this caller stops
    // waiting first.
    auto outcome = std::make_shared<Outcome>();
    const bool ran = run_on_bus_thread([this, handle, outcome] {
        outcome->notification = register_handle_worker(handle);
        // The error is set on the bus thread, so it is copied out here and set again on the
        // caller's thread below.
        if (outcome->notification == 0) outcome->error = thread_error();
    });
    // Both cases log differently but end the same way: BusUnavailable and 0.
    if (!ran) {
        std::lock_guard lock(state_mutex_);
        if (!window_started_ || thread_ended_ || stopping_) {
            xLogPrint(kTag, 1, fn, "registerDeviceNotificationAndTakeOwnershipOfHandle no hwd");
        } else {
            xLogPrint(kTag, 1, fn, "-hid- SendMessageTimeout failed or timed out");
        }
        set_thread_error(BusUnavailable);
        return 0;
    }
    if (outcome->notification == 0) set_thread_error(outcome->error.err, outcome->error.sys);
    xLogPrint(kTag, 3, fn, "registerDeviceNotificationAndTakeOwnershipOfHandle exit, handle=%p, notif=%p",
              static_cast<void*>(handle.get()), reinterpret_cast<void*>(outcome->notification));
    return outcome->notification;
}

void Win32Bus::unregisterDeviceNotificationAndCloseTrackedHandle(HidNotificationId notification,
                                                                 std::shared_ptr<IHidHandle> handle) {
    // A task that could not run is only logged; the handle then stays open and tracked.
    constexpr const char* fn = "devio::Win32Bus::unregisterDeviceNotificationAndCloseTrackedHandle";
    xLogPrint(kTag, 3, fn, "unregisterDeviceNotificationAndCloseTrackedHandle enter, notif=%p",
              reinterpret_cast<void*>(notification));
    const bool ran = run_on_bus_thread([this, notification, handle] { unregister_handle_worker(notification, handle); });
    if (!ran) {
        xLogPrint(kTag, 1, fn, "Win32Bus::unregisterDeviceNotificationAndCloseTrackedHandle SendMessageTimeout failed or timed out");
    }
    xLogPrint(kTag, 3, fn, "unregisterDeviceNotificationAndCloseTrackedHandle exit");
}

// Read directly under tracked_mutex_, without the bus thread: true only for a tracked id, not
// closed by a removal, that holds this same handle.
bool Win32Bus::verifyDeviceNotificationHandleOpen(HidNotificationId notification,
                                                  const std::shared_ptr<IHidHandle>& handle) {
    std::lock_guard lock(tracked_mutex_);
    const auto found = tracked_.find(notification);
    return found != tracked_.end() && !found->second.closed && found->second.handle == handle;
}

// ---- enumeration ----

std::vector<std::shared_ptr<IHardwareDevice>> Win32Bus::devices() {
    // An exception gives an empty list with the thread error set. The clear after a successful
    // enumeration drops errors left by devices that failed to open, so an empty list with no error
    // means no devices.
    constexpr const char* fn = "devio::Win32Bus::devices";
    xLogPrint(kTag, 2, fn, "Win32Bus::devices enter");
    std::vector<std::shared_ptr<IHardwareDevice>> list;
    try {
        ThreadError::clear();
        lazyStart();
        list = enumerate_interfaces();
    } catch (const DevioException& e) {
        e.to_thread_error();
        xLogPrint(kTag, 1, fn, "Win32Bus::devices exception");
        return {};
    }
    if (list.empty()) ThreadError::clear();
    xLogPrint(kTag, 2, fn, "Win32Bus::devices exit, returning %d devices", static_cast<int>(list.size()));
    return list;
}

// A failed host enumeration throws HostCallFailed. A node is listed only if its device opens, and
// it is closed again at once, so every listed device is closed.
std::vector<std::shared_ptr<IHardwareDevice>> Win32Bus::enumerate_interfaces() {
    constexpr const char* fn = "devio::Win32Bus::EnumerateInterfaces";
    xLogPrint(kTag, 3, fn, "Win32Bus::EnumerateInterfaces enter");
    const HidEnumeration found = host_->enumerate();
    if (!found.ok) {
        xLogPrint(kTag, 1, fn, "Win32Bus::_SetupDiGetClassDevs failed, err=%d (%s)", static_cast<int>(found.error),
                  found.failedCall.c_str());
        throw DevioException("SetupDiGetClassDevs failed", HostCallFailed, found.error);
    }
    std::vector<std::shared_ptr<IHardwareDevice>> list;
    for (const HidNodeInfo& node : found.nodes) {
        auto device = Win32Device::create(weak_from_this(), host_, hidtext::lowerCase(node.path), node.instance);
        if (device->open()) {
            device->close();
            list.push_back(device);
            xLogPrint(kTag, 3, fn, "Win32Bus::EnumerateInterfaces adding device to list");
        } else {
            xLogPrint(kTag, 3, fn, "Win32Bus::EnumerateInterfaces ignoring device it could not open");
        }
    }
    xLogPrint(kTag, 3, fn, "Win32Bus::EnumerateInterfaces exit");
    return list;
}

// When DevicePresence calls the callback, an onUnplug is produced for the path.
bool Win32Bus::verify_device_exists(std::string path) {
    return DevicePresence::verify(*this, path, {kTag, "Win32Bus", 1}, [&] { read_failed_with_disconnect_error(path); });
}

// Locking self keeps a bus that is being destroyed from producing the event.
void Win32Bus::read_failed_with_disconnect_error(std::string path) {
    const auto self = weak_from_this().lock();
    if (!self) return;
    std::shared_ptr<IHardwareDevice> device = fresh_device(path);
    xLogPrint(kTag, 2, "devio::Win32Bus::read_failed_with_disconnect_error",
              "Win32Bus::read_failed_with_disconnect_error producing onUnPlug event");
    produce([device](IHardwareBus::PlugUnplug* s) { s->onUnplug(device); }, "Win32Bus::PlugUnplug::onUnplug");
}

// ---- owned buses ----

std::vector<std::shared_ptr<IBluetoothBus>> Win32Bus::bluetooth_busses() {
    // Returns a copy, taken under the lock.
    std::lock_guard lock(buses_mutex_);
    return bluetooth_;
}

std::vector<std::shared_ptr<IHardwareSecondaryBus>> Win32Bus::secondary_busses() {
    std::lock_guard lock(buses_mutex_);
    return secondary_;
}

// A null bus is ignored; buses are only ever added.
void Win32Bus::add_secondary_bus(std::shared_ptr<IHardwareSecondaryBus> bus) {
    if (!bus) return;
    std::lock_guard lock(buses_mutex_);
    secondary_.push_back(std::move(bus));
}

}  // namespace devio
