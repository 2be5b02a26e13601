/*
 * Tracks every hardware device on a chain of buses and turns each accepted one into an IDevice,
 * keyed by path in device_list_. connectToHardwareBusses builds the chain from the factories and
 * addBus subscribes to each bus's plug events and plugs its present devices, and onPlug and
 * onUnplug keep device_list_ and the arrival and removal events in step. A device that is also a
 * bus (a receiver) is added as a bus in turn; when that fails it waits in pending_receivers_ for a
 * timer retry with doubling delays. The configuration items decide which bus types are accepted,
 * and changing one rebuilds the buses. A run-loop queue holds items that the host drains one per
 * RunLoopEvent through call_event_from_runloop.
 */
#include "devio/manager/DeviceManager.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "devio/base/ConfigItem.h"
#include "devio/base/ConfigurationConstants.h"
#include "devio/base/GattBlocked.h"
#include "devio/base/ThreadError.h"
#include "devio/base/Timer.h"
#include "devio/base/UnreportedError.h"
#include "devio/hardware/IHardwareDevice.h"
#include "devio/hardware/IHardwareSecondaryBus.h"
#include "devio/log/xLog.h"
#include "devio/protocol/IDevice.h"

namespace devio {

namespace {

constexpr const char* kTag = "DeviceManager";

// Only these two items default to on; every other item, GattBlocked's slot included, defaults to
// off.
constexpr bool default_item(unsigned item) { return item == kConfigBleMonitor || item == kConfigBrbWorkaround; }

// Linear search returning the first entry with this pid; nullptr sends makeDevice to the plain
// device path.
const ReceiverTableEntry* receiver_entry(int pid) {
    for (const auto& entry : kReceiverTable) {
        if (entry.pid == pid) return &entry;
    }
    return nullptr;
}

// The default timer maker, used when the facade hands over an empty TimerMaker.
std::shared_ptr<ITimer> make_product_timer(int id) { return std::make_shared<Timer>(id); }

}  // namespace

bool DeviceManager::PathLess::operator()(const std::shared_ptr<IHardwareDevice>& a,
                                         const std::shared_ptr<IHardwareDevice>& b) const {
    // device_list_ is keyed by path, so two hardware objects with equal paths are one key; this is
    // how onPlug finds a device it already has.
    return a->path() < b->path();
}

DeviceManager::DeviceManager(ManagerFactories factories, TimerMaker make_timer)
    : factories_(std::move(factories)), make_timer_(make_timer ? std::move(make_timer) : TimerMaker(make_product_timer)) {
    xLogPrint(kTag, 2, "devio::DeviceManager::DeviceManager", "-api- %p", static_cast<void*>(this));
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // Keeps the low 32 bits of the microsecond count; std::rand then feeds the first swid() draw.
    const auto seed = static_cast<std::uint32_t>(micros);
    std::srand(seed);
    xLogPrint(kTag, 2, "devio::DeviceManager::DeviceManager", "using seed %d for random", static_cast<int>(seed));
    for (unsigned i = 0; i < config_.size(); ++i) config_[i].store(default_item(i));
}

DeviceManager::~DeviceManager() {
    constexpr const char* fn = "devio::DeviceManager::~DeviceManager";
    xLogPrint(kTag, 2, fn, "-api- %p", static_cast<void*>(this));
    // exchange returns the previous value, so a second entry stops here; the flag also silences
    // removal events, error reports and queueing for the rest of teardown.
    if (destructing_.exchange(true)) {
        xLogPrint(kTag, 0, fn, "DeviceManager destructor called recursively");
        return;
    }
    // A retry must not fire into a half-destroyed manager.
    if (retry_timer_) {
        retry_timer_->stop();
        Subscriber<ITimer::TimerEvent>::unsubscribe(retry_timer_);
    }
    // Devices are shut down before their buses are removed; onUnplug produces no removal events
    // now because destructing_ is set.
    for (auto& [hwdev, device] : device_list_) device->shutdown();
    // Works on a copy so the loop does not walk a set that the unplugging it triggers could
    // change.
    const BusSet top = top_level_buses_;
    for (const auto& bus : top) removeBus(bus);
    xLogPrint(kTag, 3, fn, "DeviceManager::~DeviceManager() ... end.");
}

std::shared_ptr<IDeviceManager> DeviceManager::self() { return weak_from_this().lock(); }

bool DeviceManager::item(unsigned index) const {
    // GattBlocked is read through gatt_blocked() and written through set_gatt_blocked(), so its
    // config_ slot is never consulted.
    if (index == kConfigGattBlocked) return gatt_blocked();
    return config_[index].load();
}

// ---- lazy initialisation and the bus chain ----

bool DeviceManager::on_subscribe(IDeviceManager::ArrivalRemoval* /*subscriber*/) {
    // The first ArrivalRemoval subscription is what connects the buses; a failed start is this
    // hook's result.
    return lazyInitializeHardwareBusses();
}

bool DeviceManager::lazyInitializeHardwareBusses() {
    constexpr const char* fn = "devio::DeviceManager::lazyInitializeHardwareBusses";
    // initialised_ is set only after a full success, so a failed start is retried whole on the
    // next devices() call or subscription; the timer is made only once.
    if (initialised_) return true;
    if (!retry_timer_) retry_timer_ = make_timer_(kAddbusRetryTimerId);
    if (!retry_timer_ || !Subscriber<ITimer::TimerEvent>::subscribe(retry_timer_, kDeliveryRunLoop,
                                                                     "DeviceManager::addbusRetryTimer")) {
        xLogPrint(kTag, 3, fn, "DeviceManager::lazyInit failed at subscribe");
        return false;
    }
    xLogPrint(kTag, 3, fn, "DeviceManager::lazyInit connecting to hardware busses");
    if (!connectToHardwareBusses()) {
        xLogPrint(kTag, 3, fn, "DeviceManager::lazyInit failed at connect");
        return false;
    }
    xLogPrint(kTag, 3, fn, "DeviceManager::lazyInit complete");
    initialised_ = true;
    return true;
}

bool DeviceManager::connectToHardwareBusses() {
    constexpr const char* fn = "devio::DeviceManager::connectToHardwareBusses";
    xLogPrint(kTag, 2, fn, "connectToHardwareBusses enter");
    const std::shared_ptr<IDeviceManager> me = self();
    // self() is empty when the manager is not owned by a shared_ptr; then no bus is built.
    if (!factories_.buses || !me) {
        xLogPrint(kTag, 0, fn, "connectToHardwareBusses no hardware factory installed");
        set_thread_error(BusUnavailable);
        xLogPrint(kTag, 2, fn, "connectToHardwareBusses exit, false");
        return false;
    }
    std::shared_ptr<IHardwareBus> bus = factories_.buses->make_primary_bus(me);
    // The outermost bus wraps the inner ones: for example primary P, then combiner C over P, then
    // pairing F over C, and F is the bus that gets added.
    if (bus && bus->needs_combiner()) {
        xLogPrint(kTag, 2, fn, "inserting combiner filter");
        bus = factories_.buses->make_combiner_bus(me, bus);
    }
    if (bus && !bus->bluetooth_busses().empty()) {
        xLogPrint(kTag, 2, fn, "inserting pairing filter");
        bus = factories_.buses->make_pairing_bus(me, bus);
    }
    if (!bus || !addBus(bus)) {
        xLogPrint(kTag, 2, fn, "connectToHardwareBusses exit, false");
        return false;
    }
    // Only the outermost bus and each secondary go into top_level_buses_; these are what devices()
    // refreshes and what config_set and the destructor remove.
    top_level_buses_.insert(bus);
    for (const auto& secondary : bus->secondary_busses()) {
        xLogPrint(kTag, 2, fn, "DeviceManager adding a secondary bus");
        if (!addBus(secondary)) {
            xLogPrint(kTag, 2, fn, "connectToHardwareBusses exit, false");
            return false;
        }
        top_level_buses_.insert(secondary);
    }
    xLogPrint(kTag, 2, fn, "connectToHardwareBusses exit, true");
    return true;
}

bool DeviceManager::addBus(std::shared_ptr<IHardwareBus> bus) {
    constexpr const char* fn = "devio::DeviceManager::addBus";
    xLogPrint(kTag, 2, fn, "DeviceManager::addBus enter");
    // Subscribes before enumerating; a failed subscription fails the add with the thread error
    // left as the subscribe set it.
    if (!Subscriber<IHardwareBus::PlugUnplug>::subscribe(bus, kDeliveryRunLoop, "DeviceManager::PlugUnplug")) {
        xLogPrint(kTag, 0, fn, "DeviceManager::addBus exit (false, failed to subscribe to PlugUnplug, err=%d)",
                  static_cast<int>(thread_error().err));
        return false;
    }
    const auto hwdevs = bus->devices();
    // An empty list with no thread error is a bus with no devices and is accepted; only an empty
    // list with an error counts as failure.
    if (hwdevs.empty() && thread_error().err != NoError) {
        xLogPrint(kTag, 0, fn, "DeviceManager::addBus failed to enumerate devices!");
        xLogPrint(kTag, 2, fn, "addBus exit (false, error enumerating devices)");
        return false;
    }
    xLogPrint(kTag, 3, fn, "DeviceManager::addBus saving bus");
    // Recorded before the children are plugged; a child that is itself a receiver then goes
    // through addBus in turn.
    added_buses_.insert(bus);
    for (const auto& hwdev : hwdevs) {
        xLogPrint(kTag, 3, fn, "DeviceManager::addBus calling onPlug(hwdev)");
        onPlug(hwdev);
    }
    // Passes the directory current at this moment; later changes reach the bus through
    // persistent_data_directory.
    bus->persistent_data_directory(data_directory_);
    xLogPrint(kTag, 3, fn, "DeviceManager::addBus exit (true, success)");
    return true;
}

bool DeviceManager::carries(const std::shared_ptr<IHardwareBus>& bus, const std::shared_ptr<IHardwareDevice>& hwdev) {
    if (!bus) return false;
    const std::shared_ptr<IHardwareBus> own = hwdev->bus();
    // A filter passes some devices through unchanged: they name the bus below it.
    for (std::shared_ptr<IHardwareBus> b = bus; b; b = b->underlying_bus()) {
        if (b == own) return true;
    }
    return false;
}

void DeviceManager::removeBus(std::shared_ptr<IHardwareBus> bus) {
    constexpr const char* fn = "devio::DeviceManager::removeBus";
    xLogPrint(kTag, 3, fn, "DeviceManager::removeBus enter");
    // Collected first because onUnplug erases entries from device_list_, which would break a loop
    // over it.
    std::vector<std::shared_ptr<IHardwareDevice>> children;
    for (const auto& [hwdev, device] : device_list_) {
        if (carries(bus, hwdev)) children.push_back(hwdev);
    }
    for (const auto& hwdev : children) {
        xLogPrint(kTag, 3, fn, "DeviceManager::removeBus unplugging a child");
        onUnplug(hwdev);
    }
    added_buses_.erase(bus);
    // A receiver removed while waiting for a retry is no longer retried.
    pending_receivers_.erase(bus);
    // Our record of the subscription holds a weak reference, which keeps the
    // storage of a made-shared bus: every receiver ever unplugged would stay.
    Subscriber<IHardwareBus::PlugUnplug>::unsubscribe(bus);
    xLogPrint(kTag, 3, fn, "DeviceManager::removeBus exit");
}

// ---- plug handling ----

bool DeviceManager::accepts(const std::shared_ptr<IHardwareDevice>& hwdev) {
    switch (hwdev->bus_type()) {
    case kBusTypeHost:
        // A receiver on the host bus follows the Varnel item: with USB off and Varnel on it is
        // still accepted, while other host devices follow the USB item.
        if (kReceiverPidRange.contains(hwdev->pid()) && item(kConfigVarnelActive)) return true;
        return item(kConfigUsbActive);
    case kBusTypeReceiver:
        return item(kConfigVarnelActive);
    case kBusTypeBluetooth:
        return item(kConfigBluetoothActive);
    case kBusTypeBleHid:
        return item(kConfigBleActive);
    default:
        // Bus types with no item of their own are always accepted.
        return true;
    }
}

void DeviceManager::onPlug(std::shared_ptr<IHardwareDevice> hwdev) {
    constexpr const char* fn = "devio::DeviceManager::onPlug";
    if (!hwdev) return;
    const unsigned pid = hwdev->pid();
    xLogPrint(kTag, 3, fn, "DeviceManager::onPlug(pid=0x%x) begin...", pid);
    // Opening comes first; a device that cannot be opened is not checked against the
    // configuration.
    if (!hwdev->open()) {
        xLogPrint(kTag, 2, fn, "DeviceManager::onPlug ignoring device it could not open");
        xLogPrint(kTag, 3, fn, "DeviceManager::onPlug(pid=0x%x) end...", pid);
        return;
    }
    if (!accepts(hwdev)) {
        xLogPrint(kTag, 2, fn, "DeviceManager::onPlug ignoring suppressed device");
        return;
    }
    // Found by path, so a second hardware object for the same path makes no second device.
    const auto existing = device_list_.find(hwdev);
    if (existing != device_list_.end()) {
        xLogPrint(kTag, 3, fn, "  -- there is already a device (existing count = %d) for hwdev: %p",
                  static_cast<int>(device_list_.count(hwdev)), static_cast<void*>(existing->first.get()));
        dumpDevices();
    } else {
        // plainDevice is false here, so a pid in the receiver table can become a receiver bus.
        std::shared_ptr<IDevice> device = makeDevice(hwdev, false, static_cast<int>(pid));
        if (!device) {
            xLogPrint(kTag, 1, fn, "DeviceManager::onPlug could not make a device for pid=0x%x", pid);
        } else {
            xLogPrint(kTag, 3, fn, "   -- adding device pid=0x%x to deviceList", pid);
            device_list_.emplace(hwdev, device);
            xLogPrint(kTag, 3, fn, "   -- deviceList[%p] = %p", static_cast<void*>(hwdev.get()),
                      static_cast<void*>(device.get()));
            dumpDevices();
            xLogPrint(kTag, 2, fn, "-api- pid=0x%x producing onDeviceArrival", pid);
            // Produced before plug_receiver enumerates the receiver's children, so its arrival
            // comes ahead of theirs.
            produce_arrival_removal(true, device);
            // A made device that is also a bus is treated as a receiver.
            if (auto receiver = std::dynamic_pointer_cast<IHardwareBus>(device)) {
                xLogPrint(kTag, 2, fn, "DeviceManager::onPlug devices is a receiver, so adding receiver bus");
                plug_receiver(receiver);
            }
        }
    }
    xLogPrint(kTag, 3, fn, "DeviceManager::onPlug(pid=0x%x) ...end", pid);
}

void DeviceManager::plug_receiver(const std::shared_ptr<IHardwareBus>& receiver) {
    if (addBus(receiver)) return;
    xLogPrint(kTag, 2, "devio::DeviceManager::onPlug", "DeviceManager::onPlug addBus of receiver failed, will retry");
    pending_receivers_.insert(receiver);
    const int before = retry_counter_;
    // Example: a retry sequence at counter 3 restarts at 1 when another receiver fails, giving the
    // whole pending set the full number of tries again.
    retry_counter_ = 1;
    // The timer starts only when no retry sequence is running; a running one picks up the new
    // receiver at its next tick.
    if (before == 0) start_retry_timer(kFirstRetryMs);
}

void DeviceManager::produce_arrival_removal(bool arrival, const std::shared_ptr<IDevice>& device) {
    if (arrival) {
        Producer<IDeviceManager::ArrivalRemoval>::produce([device](IDeviceManager::ArrivalRemoval* s) { s->onDeviceArrival(device); },
                                          "DeviceManager::ArrivalRemoval::onDeviceArrival");
    } else {
        Producer<IDeviceManager::ArrivalRemoval>::produce([device](IDeviceManager::ArrivalRemoval* s) { s->onDeviceRemoval(device); },
                                          "DeviceManager::ArrivalRemoval::onDeviceRemoval");
    }
}

void DeviceManager::onUnplug(std::shared_ptr<IHardwareDevice> hwdev) {
    constexpr const char* fn = "devio::DeviceManager::onUnplug";
    if (!hwdev) return;
    const unsigned pid = hwdev->pid();
    xLogPrint(kTag, 3, fn, "DeviceManager::onUnplug(pid=0x%x) begin...", pid);
    const auto found = device_list_.find(hwdev);
    if (found != device_list_.end()) {
        // Copies: removeBus below may erase children, never this entry.
        const std::shared_ptr<IHardwareDevice> key = found->first;
        const std::shared_ptr<IDevice> device = found->second;
        if (auto receiver = std::dynamic_pointer_cast<IHardwareBus>(device)) {
            xLogPrint(kTag, 3, fn, "DeviceManager::onUnplug receiver removing bus");
            // The receiver's children are unplugged first, so their removals are produced before
            // the receiver's own.
            removeBus(receiver);
        }
        device->uninitDevice();
        const unsigned device_pid = device->pid();
        // No removal events while the manager is being destroyed.
        if (!destructing_.load()) {
            xLogPrint(kTag, 2, fn, "-api- pid=0x%x producing onDeviceRemoval", device_pid);
            produce_arrival_removal(false, device);
        }
        xLogPrint(kTag, 3, fn, "   -- removing device pid=0x%x from deviceList", device_pid);
        device_list_.erase(key);
        dumpDevices();
    }
    xLogPrint(kTag, 3, fn, "DeviceManager::onUnplug(pid=0x%x) ...end", pid);
}

void DeviceManager::onPowerChange(bool standBy) {
    xLogPrint(kTag, 2, "devio::DeviceManager::onPowerChange", "DeviceManager::onPowerChange(standBy=%d)",
              standBy ? 1 : 0);
    // Going to standby does nothing; only resuming re-enumerates and reconfirms.
    if (standBy) return;
    const BusSet buses = added_buses_;
    for (const auto& bus : buses) {
        // Only buses that are also devices, that is receivers, are asked to enumerate again.
        if (std::dynamic_pointer_cast<IDevice>(bus)) bus->enumerate_after_resume();
    }
    std::vector<std::shared_ptr<IDevice>> list;
    // Collected first so the loop does not walk device_list_ while each device does its work.
    for (const auto& [hwdev, device] : device_list_) list.push_back(device);
    for (const auto& device : list) device->confirm_configuration();
}

std::shared_ptr<IDevice> DeviceManager::makeDevice(std::shared_ptr<IHardwareDevice> hwdev, bool plainDevice,
                                                   int pid) {
    constexpr const char* fn = "devio::DeviceManager::makeDevice";
    xLogPrint(kTag, 2, fn, "DeviceManager::makeDevice enter");
    const std::shared_ptr<IDeviceManager> me = self();
    // Returns nullptr with BusUnavailable when there is no device factory, the manager is not
    // shared-owned, or hwdev is null.
    if (!factories_.devices || !me || !hwdev) {
        xLogPrint(kTag, 0, fn, "DeviceManager::makeDevice exit, no hardware factory installed");
        set_thread_error(BusUnavailable);
        return nullptr;
    }
    const ReceiverTableEntry* receiver = receiver_entry(pid);
    // A receiver bus is made only when Varnel is active, the caller did not ask for a plain device
    // and the pid is in the receiver table; otherwise a receiver pid becomes an ordinary device.
    if (item(kConfigVarnelActive) && !plainDevice && receiver != nullptr) {
        xLogPrint(kTag, 2, fn, "DeviceManager::makeDevice making a varnel bus");
        std::shared_ptr<IDevice> bus = factories_.devices->make_receiver_bus(me, hwdev, receiver->linkProtocol, receiver->slots);
        if (!bus) return nullptr;
        xLogPrint(kTag, 2, fn, "DeviceManager::makeDevice initializing varnel bus");
        bus->initDevice(me);
        xLogPrint(kTag, 2, fn, "DeviceManager::makeDevice exit, made bus");
        return bus;
    }
    xLogPrint(kTag, 2, fn, "DeviceManager::makeDevice making a device");
    std::shared_ptr<IDevice> device = factories_.devices->make_device(me, hwdev);
    if (!device) return nullptr;
    xLogPrint(kTag, 2, fn, "DeviceManager::makeDevice initializing a device");
    device->initDevice(me);
    // Only ordinary devices get the directory here; a receiver bus gets it when addBus passes it
    // on.
    factories_.devices->device_persistent_data_directory(device, data_directory_);
    xLogPrint(kTag, 2, fn, "DeviceManager::makeDevice exit, made device");
    return device;
}

// ---- receiver retry ----

void DeviceManager::start_retry_timer(int ms) {
    if (retry_timer_) retry_timer_->start(ms);
}

void DeviceManager::onTimerEvent(int id) {
    constexpr const char* fn = "devio::DeviceManager::onTimerEvent";
    // Ids other than the add-bus retry timer are ignored.
    if (id != kAddbusRetryTimerId) return;
    xLogPrint(kTag, 2, fn, "DeviceManager::onTimerEvent(addbusRetryTimerId)");
    if (retry_pending_receivers()) {
        // A counter of 0 marks no running sequence, so the next failed receiver starts the timer
        // again.
        retry_counter_ = 0;
        return;
    }
    xLogPrint(kTag, 2, fn, "DeviceManager::onTimerEvent(addbusRetryTimerId) retry %d failed", retry_counter_);
    ++retry_counter_;
    if (retry_counter_ > kLastRetry) {
        give_up_receivers();
        return;
    }
    xLogPrint(kTag, 2, fn, "DeviceManager::onTimerEvent(addbusRetryTimerId) starting retry timer");
    // Example: the first retry waits kFirstRetryMs at counter 1; a failure makes it 2 and the next
    // wait kFirstRetryMs << 2, four times as long, doubling until the counter passes kLastRetry.
    start_retry_timer(kFirstRetryMs << retry_counter_);
}

// True when nothing is left to retry.
bool DeviceManager::retry_pending_receivers() {
    constexpr const char* fn = "devio::DeviceManager::onTimerEvent";
    // A copy, since successful receivers are erased from pending_receivers_ inside the loop; an
    // empty set counts as success.
    const BusSet pending = pending_receivers_;
    int failures = 0;
    for (const auto& bus : pending) {
        xLogPrint(kTag, 2, fn, "DeviceManager::onTimerEvent(addbusRetryTimerId) attempting addbus");
        if (addBus(bus)) {
            xLogPrint(kTag, 2, fn, "DeviceManager::onTimerEvent(addbusRetryTimerId) addbus successful");
            pending_receivers_.erase(bus);
        } else {
            xLogPrint(kTag, 2, fn, "DeviceManager::onTimerEvent(addbusRetryTimerId) addBus returned error %d",
                      static_cast<int>(thread_error().err));
            ++failures;
        }
    }
    return failures == 0;
}

void DeviceManager::give_up_receivers() {
    // The thread error is set first so the reports that follow carry it; afterwards the pending
    // receivers are dropped and the counter reset.
    set_thread_error(AddBusRetriesExhausted, 0, "Varnel device enumeration failed after max retry attempts");
    report_unreported_error("VarnelBus");
    retry_counter_ = 0;
    pending_receivers_.clear();
    report_unreported_error("DeviceManager::addBus retry failed all attempts");
}

// ---- library-wide state ----

bool DeviceManager::set_active(bool active) {
    xLogPrint(kTag, 2, "devio::DeviceManager::set_active", "-api- %d", active ? 1 : 0);
    // The manager subscribes to its own ActiveChanged on the first call only; the flag is set even
    // when that subscription fails, so it is not tried again.
    if (!active_subscribed_) {
        active_subscribed_ = true;
        auto me = weak_from_this().lock();
        if (!me || !Subscriber<IDeviceManager::ActiveChanged>::subscribe(me, kDeliveryRunLoop, "DeviceManager::ActiveChanged")) {
            report_unreported_error("DeviceManager::set_active subscribe(IDeviceManager::ActiveChanged)");
        }
    }
    const bool old = active_.exchange(active);
    // Produced on every change and on every call with true: set_active(true) twice notifies twice,
    // set_active(false) twice only once; the return value reports only a change.
    if (old != active || active) {
        Producer<IDeviceManager::ActiveChanged>::produce([active](IDeviceManager::ActiveChanged* s) { s->onActiveChanged(active); },
                                         "DeviceManager::ActiveChanged::onActiveChanged");
    }
    return old != active;
}

void DeviceManager::onActiveChanged(bool active) {
    xLogPrint(kTag, 3, "devio::DeviceManager::onActiveChanged", "DeviceManager::onActiveChanged(active = %d)",
              active ? 1 : 0);
    if (!active) return;
    const BusSet buses = added_buses_;
    // On activation each added bus enumerates again; the returned list is not used.
    for (const auto& bus : buses) (void)bus->devices();
}

bool DeviceManager::is_active() { return active_.load(); }

int DeviceManager::swid() {
    int value = swid_.load();
    // 0 marks no value yet; a stored 0 from swid(int) also leads to a fresh draw.
    if (value != 0) return value;
    // Draws from 10 to 14.
    const int drawn = 10 + (std::rand() % 5);
    // A concurrent first caller may have drawn already: keep the first value.
    if (swid_.compare_exchange_strong(value, drawn)) return drawn;
    return value;
}

int DeviceManager::swid(int value) {
    // Keeps the low four bits: 0x1F stores 15, and 16 stores 0, which the next swid() read
    // replaces with a fresh draw.
    const int stored = value & 15;
    swid_.store(stored);
    return stored;
}

void DeviceManager::report_unreported_error(const char* context) {
    // Errors are not reported while the manager is being destroyed.
    if (destructing_.load()) return;
    produce_unreported_error<IDeviceManager::UnreportedError>(*this, context);
}

void DeviceManager::persistent_data_directory(std::string dir) {
    // Adds a trailing separator unless one is present: "/data" becomes "/data/"; an empty string
    // stays empty.
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir.push_back('/');
    xLogPrint(kTag, 2, "devio::DeviceManager::persistent_data_directory", "-api- persistent_data_directory %s",
              dir.c_str());
    data_directory_ = dir;
    if (factories_.devices) {
        // Existing devices and buses get the new directory now; devices made later get it from
        // data_directory_.
        for (const auto& [hwdev, device] : device_list_) factories_.devices->device_persistent_data_directory(device, dir);
    }
    const BusSet buses = added_buses_;
    for (const auto& bus : buses) bus->persistent_data_directory(dir);
}

bool DeviceManager::config_default(unsigned index, bool* value) {
    constexpr const char* fn = "devio::DeviceManager::config_default";
    xLogPrint(kTag, 2, fn, "DeviceManager::config_default %d", static_cast<int>(index));
    // Indexes at or past kConfigItemCount fail with InvalidConfigItem; a null value pointer only
    // checks the index.
    if (index >= kConfigItemCount) {
        set_thread_error(InvalidConfigItem);
        xLogPrint(kTag, 2, fn, "DeviceManager::config_default exit, invalid config item %d", static_cast<int>(index));
        return false;
    }
    if (value != nullptr) *value = default_item(index);
    return true;
}

bool DeviceManager::config_get(unsigned index, bool* value) {
    constexpr const char* fn = "devio::DeviceManager::config_get";
    xLogPrint(kTag, 2, fn, "DeviceManager::config_get %d", static_cast<int>(index));
    if (index >= kConfigItemCount) {
        set_thread_error(InvalidConfigItem);
        xLogPrint(kTag, 2, fn, "DeviceManager::config_get exit, invalid config item %d", static_cast<int>(index));
        return false;
    }
    if (value != nullptr) *value = item(index);
    return true;
}

bool DeviceManager::config_set(unsigned index, bool value) {
    constexpr const char* fn = "devio::DeviceManager::config_set";
    xLogPrint(kTag, 2, fn, "-api- %d = %d", static_cast<int>(index), value ? 1 : 0);
    if (index >= kConfigItemCount) {
        set_thread_error(InvalidConfigItem);
        xLogPrint(kTag, 2, fn, "DeviceManager::config_set exit, invalid config item %d = %d", static_cast<int>(index),
                  value ? 1 : 0);
        return false;
    }
    // Setting an item to its current value changes nothing and rebuilds nothing.
    if (item(index) != value) {
        if (index == kConfigGattBlocked) {
            set_gatt_blocked(value);
        } else {
            config_[index].store(value);
        }
        // Before initialisation the value is only stored and takes effect when the buses are first
        // connected.
        if (initialised_) {
            xLogPrint(kTag, 2, fn, "DeviceManager::config_set removing busses");
            // Every top bus is removed, unplugging all devices with removal events, and the chain
            // is rebuilt so accepts() applies the new value; a failed reconnect still leaves
            // config_set returning true.
            const BusSet top = std::exchange(top_level_buses_, {});
            for (const auto& bus : top) removeBus(bus);
            xLogPrint(kTag, 2, fn, "DeviceManager::config_set creating busses");
            (void)connectToHardwareBusses();
        }
    }
    xLogPrint(kTag, 2, fn, "DeviceManager::config_set exit, %d = %d", static_cast<int>(index), value ? 1 : 0);
    return true;
}

// ---- device list ----

std::vector<std::shared_ptr<IDevice>> DeviceManager::devices() {
    constexpr const char* fn = "devio::DeviceManager::devices";
    xLogPrint(kTag, 2, fn, "-api- enter");
    if (!lazyInitializeHardwareBusses()) {
        xLogPrint(kTag, 2, fn, "DeviceManager::devices() exit (false, lazyInit failed)");
        return {};
    }
    const BusSet top = top_level_buses_;
    // Each top bus refreshes before the list is read, so devices it reports during the refresh are
    // included.
    for (const auto& bus : top) bus->refresh();
    std::vector<std::shared_ptr<IDevice>> list;
    list.reserve(device_list_.size());
    // The list follows device_list_ order, sorted by path.
    for (const auto& [hwdev, device] : device_list_) list.push_back(device);
    // An empty result clears the thread error, so a caller does not read a stale error into an
    // empty list.
    if (list.empty()) ThreadError::clear();
    xLogPrint(kTag, 2, fn, "-api- exit, returned %d devices", static_cast<int>(list.size()));
    return list;
}

std::vector<std::shared_ptr<IDevice>> DeviceManager::devices_on_bus(std::shared_ptr<IHardwareBus> bus) {
    std::vector<std::shared_ptr<IDevice>> list;
    for (const auto& [hwdev, device] : device_list_) {
        // Devices passed through a filter count as on the filter's bus, since carries walks the
        // underlying buses.
        if (carries(bus, hwdev)) list.push_back(device);
    }
    return list;
}

void DeviceManager::dumpDevices() {
    constexpr const char* fn = "devio::DeviceManager::dumpDevices";
    xLogPrint(kTag, 3, fn, "---- DeviceManager::dumpDevices() begin... ----");
    for (const auto& [hwdev, device] : device_list_) {
        xLogPrint(kTag, 3, fn, "  -- device with pid: 0x%x", static_cast<unsigned>(device->pid()));
    }
    xLogPrint(kTag, 3, fn, "---- DeviceManager::dumpDevices() ...end ----");
}

// ---- run-loop queue ----

void DeviceManager::wake_host() {
    Producer<IDeviceManager::RunLoopEvent>::produce([](IDeviceManager::RunLoopEvent* s) { s->onRunLoopEvent(); },
                                    "DeviceManager::RunLoopEvent::onRunLoopEvent");
}

void DeviceManager::enqueue_event_for_runloop(RunLoopItem item) {
    // Items arriving while the manager is being destroyed are dropped.
    if (destructing_.load()) return;
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        queue_.push_back(std::move(item));
        // Each queued item accounts for one wake of the host.
        ++triggers_in_flight_;
    }
    wake_host();
}

void DeviceManager::call_event_from_runloop() {
    RunLoopItem item;
    bool have_item = false;
    bool retrigger = false;
    int in_flight = 0;
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        // Every call uses up one wake, whether or not it finds an item.
        in_flight = --triggers_in_flight_;
        if (!queue_.empty()) {
            item = std::move(queue_.front());
            queue_.pop_front();
            have_item = true;
            // Example: with two items queued the first call takes one and, seeing another left,
            // asks for one more wake; a call that finds the queue empty runs nothing.
            if (!queue_.empty()) {
                ++triggers_in_flight_;
                retrigger = true;
            }
        }
    }
    xLogPrint(kTag, 4, "devio::DeviceManager::call_event_from_runloop",
              "DeviceManager::call_event_from_runloop now %d triggers are in-flight", in_flight);
    if (!have_item) return;
    // Ask for the next call before this item runs: its handler may take long.
    if (retrigger) wake_host();
    if (item.call) item.call();
}

void DeviceManager::remove_runloop_events(const void* subscriber, const void* producer_tag) {
    constexpr const char* fn = "devio::DeviceManager::remove_runloop_events";
    xLogPrint(kTag, 2, fn, "DeviceManager::remove_runloop_events");
    std::deque<RunLoopItem> removed;
    // Two nulls mean every item; otherwise an item is removed only when both its subscriber and
    // its producer tag match exactly.
    const bool all = subscriber == nullptr && producer_tag == nullptr;
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        if (all) {
            removed.swap(queue_);
        } else {
            for (auto it = queue_.begin(); it != queue_.end();) {
                if (it->subscriber == subscriber && it->producer_tag == producer_tag) {
                    removed.push_back(std::move(*it));
                    it = queue_.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    // Logged and destroyed outside the lock: bound arguments may be the last
    // references to devices whose destruction does real work.
    if (all) {
        xLogPrint(kTag, 2, fn, "DeviceManager::remove_runloop_events discarding all: %d events",
                  static_cast<int>(removed.size()));
        for (const auto& item : removed) {
            xLogPrint(kTag, 2, fn, "DeviceManager::remove_runloop_events discarding all: %s", item.name.c_str());
        }
    } else {
        for (const auto& item : removed) {
            xLogPrint(kTag, 2, fn, "DeviceManager::remove_runloop_events discarding %s", item.name.c_str());
        }
    }
}

std::size_t DeviceManager::queued_event_count() const {
    std::lock_guard<std::mutex> guard(queue_lock_);
    return queue_.size();
}

bool DeviceManager::subscribe(IDeviceManager::RunLoopEvent* subscriber, int delivery) {
    // RunLoopEvent is what asks the host to drain the queue, so it has to reach the host directly
    // rather than wait in that queue.
    if (delivery == kDeliveryRunLoop) {
        xLogPrint(kTag, 0, "devio::DeviceManager::subscribe",
                  "-api- IDeviceManager::RunLoopEvent refused: it cannot be delivered through the run loop");
        set_thread_error(Failure);
        return false;
    }
    return Producer<IDeviceManager::RunLoopEvent>::subscribe(subscriber, delivery);
}

void DeviceManager::on_subscription_added(IDeviceManager::RunLoopEvent* /*subscriber*/, bool immediate) {
    constexpr const char* fn = "devio::DeviceManager::on_subscription_added";
    xLogPrint(kTag, 2, fn, "-api- IDeviceManager::RunLoopEvent, delivery=%d", immediate ? 1 : 0);
    std::size_t queued = 0;
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        queued = queue_.size();
    }
    // With nothing queued a new subscriber needs no catch-up wakes.
    if (queued == 0) return;
    xLogPrint(kTag, 1, fn, "Subscribed to run loop after %d events are already in the queue... delivering events now",
              static_cast<int>(queued));
    // One wake per item already queued, so a late subscriber drains the backlog one item per call.
    for (std::size_t i = 0; i < queued; ++i) wake_host();
    xLogPrint(kTag, 1, fn, "All pre-existing events have been delivered");
}

}  // namespace devio
