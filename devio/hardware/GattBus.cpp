/*
 * GattBus starts lazily, on the first subscribe or listing. It starts the HID bus, takes the GATT
 * host from it, and watches services under kGattInterfaceGuid. Host service changes are wrapped
 * into DeviceChangeHeader messages and posted to the HID bus, which hands them back to
 * process_wm_devicechange on its own thread. There, arrivals become onPlug events and removals
 * become onUnplug events, each carrying a freshly built GattDevice. devices() lists the host's
 * services and keeps only those that open. start_mutex_ guards started_ and system_; later calls
 * copy system_ under the lock and use the copy outside it.
 */
#include "devio/hardware/GattBus.h"

#include "devio/base/ConfigurationConstants.h"
#include "devio/base/DevioException.h"
#include "devio/base/ThreadError.h"
#include "devio/hardware/DevicePresence.h"
#include "devio/hardware/GattDevice.h"
#include "devio/hardware/GattText.h"
#include "devio/hardware/Win32Bus.h"
#include "devio/log/xLog.h"
#include "devio/platform/HidText.h"

namespace devio {

namespace {

constexpr const char* kTag = "Untagged";

// Maps the five named device-change codes to their names for logging. A null result makes
// process_wm_devicechange drop the message.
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

// Compares the header's class with the class derived from kGattInterfaceGuid, so interface
// messages of any other class are ignored.
bool is_gatt_class(const DeviceChangeHeader& header) {
    return header.interface_class == gatttext::interface_class(kGattInterfaceGuid);
}

}  // namespace

// Holds the HID bus only weakly and starts nothing. The first lazyStart, from a subscribe or a
// listing, does the startup work.
GattBus::GattBus(std::weak_ptr<Win32Bus> bus) : hid_bus_(std::move(bus)) {
    xLogPrint(kTag, 2, "devio::GattBus::GattBus", "GattBus constructor");
}

GattBus::~GattBus() {
    constexpr const char* fn = "devio::GattBus::~GattBus";
    xLogPrint(kTag, 2, fn, "GattBus::~GattBus enter");
    // Only a successful watch sets interface_notification_, so a failed or never-run start has
    // nothing to unwatch.
    if (interface_notification_ != 0 && system_) system_->unwatchServices(interface_notification_);
    xLogPrint(kTag, 2, fn, "GattBus::~GattBus exit");
}

// ---- start ----

bool GattBus::lazyStart() {
    constexpr const char* fn = "devio::GattBus::lazyStart";
    // The lock is held across the whole startup, so two first callers cannot both register a
    // watch. started_ is set only after a host is obtained, so a failed start is tried again on
    // the next call.
    std::lock_guard lock(start_mutex_);
    xLogPrint(kTag, 2, fn, "GattBus::lazyStart enter");
    if (started_) {
        xLogPrint(kTag, 2, fn, "GattBus::lazyStart exit, already started");
        return true;
    }
    xLogPrint(kTag, 2, fn, "GattBus::lazyStart performing startup");
    const std::shared_ptr<IGattHost> system = start_host();
    // A null host leaves started_ false, and the thread error recorded in start_host tells the
    // caller why.
    if (!system) return false;
    system_ = system;
    // A failed watch is only logged and does not fail the start. started_ still becomes true, and
    // later calls do not register again.
    register_interface_watch(system);
    started_ = true;
    return true;
}

std::shared_ptr<IGattHost> GattBus::start_host() {
    // The HID bus may already be destroyed; that case records BusUnavailable.
    const std::shared_ptr<Win32Bus> bus = hid_bus_.lock();
    if (!bus) {
        set_thread_error(BusUnavailable);
        return nullptr;
    }
    try {
        // The HID bus's DevioException is turned into the thread's error record here, so this
        // failure reaches lazyStart as a null host rather than as an exception.
        bus->lazyStart();
    } catch (const DevioException& e) {
        e.to_thread_error();
        xLogPrint(kTag, 1, "devio::GattBus::lazyStart", "Win32Bus::lazyStart exception");
        return nullptr;
    }
    const auto host = bus->host();
    // The GATT host comes from the HID bus's host. Either of them may be absent, and both cases
    // record HostApiMissing.
    std::shared_ptr<IGattHost> system = host ? host->gattHost() : nullptr;
    if (!system) set_thread_error(HostApiMissing);
    return system;
}

// The callback captures a copy of the weak HID bus pointer and no GattBus pointer. A change
// arriving after this bus is destroyed therefore touches no GattBus state.
void GattBus::register_interface_watch(const std::shared_ptr<IGattHost>& system) {
    // The host's thread hands each change to the HID bus's thread, which
    // passes it back here through process_wm_devicechange.
    const HostResult<GattRegistrationId> watch = system->watchServices(
        kGattInterfaceGuid,
        [hid_bus = hid_bus_](const GattServiceChange& change) { on_service_change(hid_bus, change); });
    if (!watch.ok()) {
        xLogPrint(kTag, 2, "devio::GattBus::register_interface_watch", "RegisterDeviceNotification gatt failed, err=%d",
                  static_cast<int>(watch.error));
        return;
    }
    // Kept so the destructor can call unwatchServices with it.
    interface_notification_ = *watch.value;
}

// Static and run on the host's thread. It only builds the header and posts it; if the HID bus is
// gone, the change is dropped.
void GattBus::on_service_change(const std::weak_ptr<Win32Bus>& hid_bus, const GattServiceChange& change) {
    const std::shared_ptr<Win32Bus> bus = hid_bus.lock();
    if (!bus) return;
    DeviceChangeHeader header;
    header.device_type = kDeviceTypeInterface;
    header.interface_class = gatttext::interface_class(kGattInterfaceGuid);
    header.path = change.path;
    // A departure is posted as kDeviceRemoveComplete. The path is passed as the host gave it, and
    // process_wm_devicechange lowercases it.
    bus->post_device_change(change.arrived ? kDeviceArrival : kDeviceRemoveComplete, std::move(header));
}

// Subscribing starts the bus, so a subscriber gets plug events without listing devices first. Only
// a DevioException thrown from lazyStart makes the subscription fail; lazyStart's return value is
// not consulted.
bool GattBus::on_subscribe(IHardwareBus::PlugUnplug* /*subscriber*/) {
    constexpr const char* fn = "devio::GattBus::on_subscribe";
    xLogPrint(kTag, 2, fn, "GattBus::on_subscribe enter");
    try {
        lazyStart();
    } catch (const DevioException& e) {
        e.to_thread_error();
        xLogPrint(kTag, 1, fn, "GattBus::on_subscribe exception");
        return false;
    }
    xLogPrint(kTag, 2, fn, "GattBus::on_subscribe exit");
    return true;
}

// ---- enumeration ----

std::vector<std::shared_ptr<IHardwareDevice>> GattBus::devices() {
    constexpr const char* fn = "devio::GattBus::devices";
    xLogPrint(kTag, 2, fn, "GattBus::devices enter");
    std::vector<std::shared_ptr<IHardwareDevice>> list;
    try {
        lazyStart();
        // Each listed path gets a new GattDevice that is opened and closed once. Opening runs
        // service discovery, so only paths exposing at least one I/O characteristic and one enable
        // descriptor are returned.
        for (const std::string& path : find_interfaces()) {
            auto device = fresh_device(path);
            if (device->open()) {
                device->close();
                list.push_back(device);
                xLogPrint(kTag, 2, fn, "GattBus::EnumerateInterfaces adding device to list");
            } else {
                xLogPrint(kTag, 2, fn, "GattBus::EnumerateInterfaces ignoring device it could not open");
            }
        }
    } catch (const DevioException& e) {
        e.to_thread_error();
        xLogPrint(kTag, 2, fn, "GattBus::devices exception");
        // An exception discards any devices already collected.
        return {};
    }
    // An empty list is returned with a cleared error record, so failed opens of individual paths
    // are not left in it.
    if (list.empty()) ThreadError::clear();
    xLogPrint(kTag, 2, fn, "GattBus::devices exit, returning %d devices", static_cast<int>(list.size()));
    return list;
}

std::vector<std::string> GattBus::find_interfaces() {
    constexpr const char* fn = "devio::GattBus::find_interfaces";
    xLogPrint(kTag, 2, fn, "Bluetooth - find_interfaces %s", "GUID_TVRGATT");
    std::vector<std::string> paths;
    std::shared_ptr<IGattHost> system;
    {
        std::lock_guard lock(start_mutex_);
        system = system_;
    }
    // Before a successful start system_ is null, and the result is empty.
    if (system) {
        const auto found = system->findServices(kGattInterfaceGuid);
        if (found.ok()) {
            // Paths are lowercased so listed devices match those built from device-change
            // messages, which are lowercased the same way.
            for (const auto& path : *found.value) paths.push_back(hidtext::lowerCase(path));
        } else {
            xLogPrint(kTag, 2, fn, "Bluetooth - SetupDiGetDeviceInterfaceDetail error %d",
                      static_cast<int>(found.error));
        }
    }
    xLogPrint(kTag, 2, fn, "Bluetooth - find_interfaces exit (found %d)", static_cast<int>(paths.size()));
    return paths;
}

std::shared_ptr<GattDevice> GattBus::fresh_device(const std::string& path) {
    std::shared_ptr<IGattHost> system;
    {
        std::lock_guard lock(start_mutex_);
        system = system_;
    }
    // Each call builds a new, unopened object with the host current at that moment. Before start
    // that host is null, and such a device's open fails.
    return std::make_shared<GattDevice>(weak_from_this(), hid_bus_, system, path);
}

// ---- device-change messages (HID bus thread) ----

void GattBus::process_wm_devicechange(unsigned event, const DeviceChangeHeader* header) {
    constexpr const char* fn = "devio::GattBus::processDeviceChange";
    // A null header is logged and dropped.
    if (header == nullptr) {
        xLogPrint(kTag, 1, fn, "GattBus ignoring WM_DEVICECHANGE without header, ");
        return;
    }
    if (const char* name = event_name(event)) {
        xLogPrint(kTag, 2, fn, "GattBus::processDeviceChange %s", name);
    } else {
        xLogPrint(kTag, 2, fn, "GattBus::processDeviceChange DBT=%d", static_cast<int>(event));
        // Codes other than the five named ones are logged by number and dropped.
        return;
    }
    // kDeviceQueryRemoveFailed is grouped with arrival, so it too produces onPlug.
    // kDeviceQueryRemove, kDeviceRemovePending and kDeviceRemoveComplete all fall to the removal
    // branch and each produce onUnplug.
    const bool arrival = event == kDeviceArrival || event == kDeviceQueryRemoveFailed;
    if (arrival) {
        if (header->device_type != kDeviceTypeInterface) {
            xLogPrint(kTag, 2, fn, "GattBus::processDeviceChange arrive type=%d", static_cast<int>(header->device_type));
            return;
        }
        xLogPrint(kTag, 2, fn, "GattBus::processDeviceChange arrive type=DBT_DEVTYP_DEVICEINTERFACE");
        if (!is_gatt_class(*header)) return;
        // weak_from_this yields null when the bus is not held by a shared pointer or is being
        // destroyed; then no event is produced.
        const auto self = weak_from_this().lock();
        if (!self) return;
        std::shared_ptr<IHardwareDevice> device = fresh_device(hidtext::lowerCase(header->path));
        xLogPrint(kTag, 2, fn, "GattBus::processDeviceChange arrive producing onPlug event");
        produce([device](IHardwareBus::PlugUnplug* s) { s->onPlug(device); }, "GattBus::PlugUnplug::onPlug");
        return;
    }
    // Handle messages are only logged. A GATT removal is acted on only through interface messages.
    if (header->device_type == kDeviceTypeHandle) {
        xLogPrint(kTag, 2, fn, "GattBus::processDeviceChange remove type=DBT_DEVTYP_HANDLE");
    } else if (header->device_type == kDeviceTypeInterface) {
        xLogPrint(kTag, 2, fn, "GattBus::processDeviceChange remove type=DBT_DEVTYP_DEVICEINTERFACE");
        if (is_gatt_class(*header)) {
            produce_unplug(hidtext::lowerCase(header->path), "GattBus::processDeviceChange remove producing onUnplug event");
        }
    } else {
        xLogPrint(kTag, 2, fn, "GattBus::processDeviceChange remove type=%d", static_cast<int>(header->device_type));
    }
}

// Shared by removal messages and read failures. The device handed to onUnplug is a new, unopened
// object for the path.
void GattBus::produce_unplug(const std::string& path, const char* text) {
    const auto self = weak_from_this().lock();
    if (!self) return;
    std::shared_ptr<IHardwareDevice> device = fresh_device(path);
    xLogPrint(kTag, 2, "devio::GattBus::produce_unplug", "%s", text);
    produce([device](IHardwareBus::PlugUnplug* s) { s->onUnplug(device); }, "GattBus::PlugUnplug::onUnplug");
}

// ---- zombie detection ----

bool GattBus::verify_device_exists(std::string path) {
    // The check goes through devices(), which opens and closes every listed service. Capturing
    // path by reference holds because verify runs the callback before it returns.
    return DevicePresence::verify(*this, path, {kTag, "GattBus", 2}, [&] { read_failed_with_disconnect_error(path); });
}

// Produces onUnplug without checking whether the path is still listed.
void GattBus::read_failed_with_disconnect_error(std::string path) {
    produce_unplug(path, "GattBus::read_failed_with_disconnect_error producing onUnPlug event");
}

}  // namespace devio
