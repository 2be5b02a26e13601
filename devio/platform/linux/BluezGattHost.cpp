/*
 * Tracks BlueZ's GATT services over D-Bus and turns its signals into service arrival and removal
 * callbacks and characteristic value callbacks. All bus work runs on the DbusThread: the
 * constructor installs the signal matches there, and call and stringProperty send requests onto
 * it. Signal handlers update the shared maps under mutex_ (service UUIDs, owners, each device's
 * ServicesResolved, removed_ and withdrawn_). Most gather what changed and announce it after the
 * lock is released. Each announcement or value is posted to the callbacks_ worker and runs inside
 * gate_. There the callback is looked up again by id, so a registration dropped in between is
 * skipped. unwatchServices and removeValueCallback wait on gate_ for any delivery in progress.
 */
#include "devio/platform/linux/BluezGattHost.h"

#include <cerrno>

#include "devio/platform/HidText.h"
#include "devio/platform/linux/BluezGattHandle.h"

namespace devio {

namespace {

constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kGattService = "org.bluez.GattService1";
constexpr const char* kDevice = "org.bluez.Device1";
constexpr const char* kDbus = "org.freedesktop.DBus";
constexpr const char* kGattCharacteristic = "org.bluez.GattCharacteristic1";
// Ten seconds, in microseconds.
constexpr std::uint64_t kCallTimeoutUs = 10'000'000;

// A failed reply without an errno still maps to EIO, so a failure never carries error 0.
HostError errnum_of(const DbusConnection::Reply& reply) {
    return reply.errnum != 0 ? static_cast<HostError>(reply.errnum) : static_cast<HostError>(EIO);
}

}  // namespace

// The opener connects to the system bus for an empty address and to the given bus address
// otherwise, and sets the call timeout on each connection it opens. A host whose thread could not
// connect is dropped, so callers get either a connected host or null.
std::shared_ptr<BluezGattHost> BluezGattHost::create(const std::string& address) {
    auto host = std::make_shared<BluezGattHost>([address](std::string& error) {
        auto connection =
            address.empty() ? DbusConnection::openSystem(error) : DbusConnection::openAddress(address, error);
        if (connection) connection->setCallTimeout(kCallTimeoutUs);
        return connection;
    });
    if (!host->connected()) return nullptr;
    return host;
}

BluezGattHost::BluezGattHost(DbusThread::Opener opener) : thread_(std::move(opener)) {
    // The handlers capture this and run on the bus thread, so they share state with callers only
    // through mutex_.
    thread_.run([this](DbusConnection& connection) { install_matches(connection); });
}

BluezGattHost::~BluezGattHost() = default;

void BluezGattHost::install_matches(DbusConnection& connection) {
    connection.addSignalMatch(kService, "/", kObjectManager, "InterfacesAdded",
                              [this](sd_bus_message* m) { on_interfaces_added(m); });
    connection.addSignalMatch(kService, "/", kObjectManager, "InterfacesRemoved",
                              [this](sd_bus_message* m) { on_interfaces_removed(m); });
    // An empty path matches PropertiesChanged from any BlueZ object; on_properties_changed filters
    // by interface.
    connection.addSignalMatch(kService, "", kProperties, "PropertiesChanged",
                              [this](sd_bus_message* m) { on_properties_changed(m); });
    // BlueZ stopping removes its services without a word.
    connection.addSignalMatch(kDbus, "/org/freedesktop/DBus", kDbus, "NameOwnerChanged",
                              [this](sd_bus_message* m) { on_name_owner_changed(m); });
}

// ---- signals (bus thread) ----

void BluezGattHost::on_interfaces_added(sd_bus_message* message) {
    const char* path = nullptr;
    // A message that cannot be read is ignored.
    if (sd_bus_message_read_basic(message, 'o', &path) < 0) return;
    BluezInterfaces interfaces;
    if (bluez::read_interfaces(message, interfaces) < 0) return;
    const auto device = interfaces.find(kDevice);
    if (device != interfaces.end()) {
        std::lock_guard lock(mutex_);
        // flag yields false when ServicesResolved is missing, so a device listed without it holds
        // its services back.
        devices_[path] = bluez::flag(device->second, "ServicesResolved");
    }
    const auto service = interfaces.find(kGattService);
    if (service == interfaces.end()) return;
    // Lower-cased so it compares equal to the lower-cased UUIDs of watchServices.
    const std::string uuid = hidtext::lowerCase(bluez::text(service->second, "UUID"));
    const std::string owner = bluez::text(service->second, "Device");
    {
        std::lock_guard lock(mutex_);
        // A path that comes back is no longer counted as removed.
        removed_.erase(path);
        service_owners_[path] = owner;
        // BlueZ lists a service while it still discovers the rest of the
        // device: it is announced once the device says its services are
        // resolved.
        const auto known = devices_.find(owner);
        // Only a device seen with ServicesResolved false holds the service back; an unknown device
        // lets it through. For example, a device added with the flag false keeps its service in
        // withdrawn_ and removed_, unannounced, until on_device_changed sees true.
        if (known != devices_.end() && !known->second) {
            service_uuids_[path] = uuid;
            withdrawn_.insert(path);
            removed_.insert(path);
            return;
        }
    }
    // remember returns the lower-case path, and that is the form watchers receive.
    announce(remember(path, uuid), uuid, true);
}

void BluezGattHost::on_device_changed(const std::string& device, const BluezProperties& changed) {
    // Other device property changes are ignored.
    if (changed.count("ServicesResolved") == 0) return;
    const bool resolved = bluez::flag(changed, "ServicesResolved");
    std::vector<std::pair<std::string, std::string>> moved;  // object path, uuid
    {
        std::lock_guard lock(mutex_);
        // Services of this device without a recorded UUID are never announced here.
        devices_[device] = resolved;
        for (const auto& [service, owner] : service_owners_) {
            if (owner != device) continue;
            const auto uuid = service_uuids_.find(service);
            if (uuid == service_uuids_.end()) continue;
            // erase returning nonzero means the service was being held back, so only those are
            // announced as arrived.
            if (resolved && withdrawn_.erase(service) != 0) {
                // Back (a reconnection, or discovery done): present again.
                removed_.erase(service);
                moved.emplace_back(service, uuid->second);
            } else if (!resolved && removed_.insert(service).second) {
                // A bonded device keeps its services listed while it is
                // away: they count as gone until it resolves them again.
                withdrawn_.insert(service);
                // insert succeeding means it was not already gone, so each service is announced
                // gone once however often the flag drops.
                moved.emplace_back(service, uuid->second);
            }
        }
    }
    // Announced outside the lock; announce takes mutex_ itself.
    for (const auto& [service, uuid] : moved) announce(remember(service, uuid), uuid, resolved);
}

void BluezGattHost::on_interfaces_removed(sd_bus_message* message) {
    const char* path = nullptr;
    if (sd_bus_message_read_basic(message, 'o', &path) < 0) return;
    std::vector<std::string> names;
    // The signal's second argument is the array of interface names removed from the path.
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "s") < 0) return;
    const char* name = nullptr;
    while (sd_bus_message_read_basic(message, 's', &name) > 0) names.emplace_back(name);
    bool service = false;
    // Removal of other interfaces on the path is ignored.
    for (const auto& n : names) service = service || n == kGattService;
    if (!service) return;
    std::string uuid;
    {
        std::lock_guard lock(mutex_);
        // The UUID and path mapping stay, so a later InterfacesAdded for the same path announces
        // it again.
        service_owners_.erase(path);
        withdrawn_.erase(path);
        // Announced gone already (its device went away first): said once.
        if (!removed_.insert(path).second) return;
        const auto found = service_uuids_.find(path);
        if (found != service_uuids_.end()) uuid = found->second;
    }
    // Lower-cased to match the path form handed out at arrival.
    announce(hidtext::lowerCase(path), uuid, false);
}

void BluezGattHost::on_name_owner_changed(sd_bus_message* message) {
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    // NameOwnerChanged carries the name, its old owner and its new owner.
    if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0 || name == nullptr) return;
    // Only a BlueZ name that had an owner counts; gaining a first owner is ignored.
    if (std::string(name) != kService || before == nullptr || *before == '\0') return;
    std::vector<std::pair<std::string, std::string>> gone;  // object path, uuid
    {
        std::lock_guard lock(mutex_);
        for (const auto& [object, uuid] : service_uuids_) {
            // Every known service not already removed is reported gone once; its UUID stays for a
            // later re-add.
            if (removed_.insert(object).second) gone.emplace_back(object, uuid);
        }
        service_owners_.clear();
        withdrawn_.clear();
        // Clearing devices_ means stale resolved flags cannot hold back services once BlueZ lists
        // them again.
        devices_.clear();
    }
    for (const auto& [object, uuid] : gone) announce(hidtext::lowerCase(object), uuid, false);
}

void BluezGattHost::on_properties_changed(sd_bus_message* message) {
    const char* interface = nullptr;
    if (sd_bus_message_read_basic(message, 's', &interface) < 0) return;
    const std::string name = interface != nullptr ? interface : "";
    // Only characteristic values and device changes are of use.
    if (name != kGattCharacteristic && name != kDevice) return;
    BluezProperties changed;
    if (bluez::read_properties(message, changed) < 0) return;
    if (name == kDevice) {
        // The device is identified by the signal's object path.
        if (const char* path = sd_bus_message_get_path(message)) on_device_changed(path, changed);
        return;
    }
    const auto value = changed.find("Value");
    if (value == changed.end()) return;
    // A Value that is not a byte array is ignored.
    const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value->second);
    if (!bytes) return;
    const char* path = sd_bus_message_get_path(message);
    if (!path) return;
    deliverValue(path, *bytes);
}

void BluezGattHost::deliverValue(const std::string& characteristic, const std::vector<std::uint8_t>& value) {
    // No properties are passed, so the handle comes from the path's last hex digits: a path ending
    // in 002a gives 0x2a, which is 42.
    GattValueEvent event{characteristic, bluez::attribute_handle({}, characteristic), value};
    std::lock_guard lock(mutex_);
    // Each matching registration gets its own task holding a copy of the event; the comparison is
    // against the exact characteristic path registered.
    for (const auto& [id, entry] : values_) {
        if (entry.first != event.characteristicId) continue;
        callbacks_.post([this, id = id, event] {
            // The callback is fetched by id when the task runs, so a registration removed after
            // posting is not called.
            gate_.deliver([&] {
                if (const auto callback = value_callback(id)) callback(event);
            });
        });
    }
}

void BluezGattHost::announce(const std::string& path, const std::string& uuid, bool arrived) {
    std::lock_guard lock(mutex_);
    for (const auto& [id, watch] : watches_) {
        // Watches match by lower-case UUID only.
        if (watch.first != uuid) continue;
        callbacks_.post([this, id = id, change = GattServiceChange{arrived, path}] {
            gate_.deliver([&] {
                if (const auto callback = service_callback(id)) callback(change);
            });
        });
    }
}

BluezGattHost::ServiceCallback BluezGattHost::service_callback(GattRegistrationId id) const {
    std::lock_guard lock(mutex_);
    const auto found = watches_.find(id);
    // A copy is returned so the callback runs without mutex_ held and may call back into the host.
    return found == watches_.end() ? ServiceCallback{} : found->second.second;
}

IGattHandle::ValueCallback BluezGattHost::value_callback(GattRegistrationId id) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(id);
    return found == values_.end() ? IGattHandle::ValueCallback{} : found->second.second;
}

// The original-case path is kept for D-Bus calls, and the lower-case form is what callers see.
std::string BluezGattHost::remember(const std::string& object, const std::string& uuid) {
    const std::string lower = hidtext::lowerCase(object);
    std::lock_guard lock(mutex_);
    service_uuids_[object] = uuid;
    object_paths_[lower] = object;
    return lower;
}

std::string BluezGattHost::object_path(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto found = object_paths_.find(path);
    // A path never remembered passes through unchanged.
    return found == object_paths_.end() ? path : found->second;
}

bool BluezGattHost::removed(const std::string& service) const {
    std::lock_guard lock(mutex_);
    return removed_.count(service) != 0;
}

// ---- calls ----

DbusConnection::Reply BluezGattHost::call(const std::string& path, const std::string& interface,
                                          const std::string& member, const DbusConnection::Appender& append) {
    DbusConnection::Reply reply;
    const bool ran = thread_.run([&](DbusConnection& connection) {
        reply = connection.call(kService, path, interface, member, append);
    });
    // run returns false when there is no connection; the reply then reports ENOTCONN.
    if (!ran) {
        reply.errnum = ENOTCONN;
        reply.error = "the D-Bus connection is closed";
    }
    return reply;
}

std::optional<std::string> BluezGattHost::stringProperty(const std::string& path, const std::string& interface,
                                                         const std::string& property) {
    std::optional<std::string> value;
    // When run does not run the lambda, value stays empty.
    thread_.run([&](DbusConnection& connection) {
        value = connection.getStringProperty(kService, path, interface, property);
    });
    return value;
}

HostResult<BluezObjectMap> BluezGattHost::objects() {
    // Fetches every object BlueZ manages in one call.
    const DbusConnection::Reply reply = call("/", kObjectManager, "GetManagedObjects");
    if (!reply.ok()) return HostResult<BluezObjectMap>::failure(errnum_of(reply));
    BluezObjectMap map;
    const int r = bluez::read_objects(reply.message.get(), map);
    // read_objects returns a negative errno, negated here into a HostError.
    if (r < 0) return HostResult<BluezObjectMap>::failure(static_cast<HostError>(-r));
    return HostResult<BluezObjectMap>::success(std::move(map));
}

bool BluezGattHost::resolved(const BluezObjectMap& objects, const BluezProperties& service) {
    const auto owner = objects.find(bluez::text(service, "Device"));
    if (owner == objects.end()) return true;  // not BlueZ's way; nothing to wait for
    const auto device = owner->second.find(kDevice);
    return device == owner->second.end() || bluez::flag(device->second, "ServicesResolved");
}

HostResult<std::vector<std::string>> BluezGattHost::findServices(const std::string& serviceUuid) {
    const auto map = objects();
    if (!map.ok()) return HostResult<std::vector<std::string>>::failure(map.error);
    std::vector<std::string> paths;
    for (const auto& [path, interfaces] : *map.value) {
        const auto service = interfaces.find(kGattService);
        if (service == interfaces.end()) continue;
        const std::string uuid = hidtext::lowerCase(bluez::text(service->second, "UUID"));
        // A service whose device has not resolved its services yet is left out, as
        // on_interfaces_added would hold it back.
        if (uuid != hidtext::lowerCase(serviceUuid) || !resolved(*map.value, service->second)) continue;
        {
            std::lock_guard lock(mutex_);
            // Recording the owner lets on_device_changed withdraw the service when its device goes
            // away.
            service_owners_[path] = bluez::text(service->second, "Device");
        }
        paths.push_back(remember(path, uuid));
    }
    return HostResult<std::vector<std::string>>::success(std::move(paths));
}

HostResult<std::shared_ptr<IGattHandle>> BluezGattHost::open(const std::string& path) {
    // A lower-case path handed out earlier is mapped back to the real object path.
    std::string object = object_path(path);
    const auto map = objects();
    if (!map.ok()) return HostResult<std::shared_ptr<IGattHandle>>::failure(map.error);
    auto found = map.value->find(object);
    if (found == map.value->end()) {
        // A path given before its arrival reached us: find it by its lower-case form.
        for (auto it = map.value->begin(); it != map.value->end(); ++it) {
            // Case-insensitive scan; if several paths match, the last one wins.
            if (hidtext::lowerCase(it->first) == hidtext::lowerCase(path)) found = it;
        }
    }
    if (found == map.value->end() || found->second.count(kGattService) == 0) {
        return HostResult<std::shared_ptr<IGattHandle>>::failure(ENOENT);
    }
    object = found->first;
    remember(object, hidtext::lowerCase(bluez::text(found->second.at(kGattService), "UUID")));
    return HostResult<std::shared_ptr<IGattHandle>>::success(
        std::make_shared<BluezGattHandle>(shared_from_this(), path, object));
}

HostResult<GattRegistrationId> BluezGattHost::watchServices(const std::string& serviceUuid, ServiceCallback callback) {
    std::lock_guard lock(mutex_);
    // Service watches and value registrations draw ids from one counter starting at 1, so their
    // ids never collide.
    const GattRegistrationId id = next_++;
    watches_[id] = {hidtext::lowerCase(serviceUuid), std::move(callback)};
    return HostResult<GattRegistrationId>::success(id);
}

void BluezGattHost::unwatchServices(GattRegistrationId registration) {
    {
        std::lock_guard lock(mutex_);
        watches_.erase(registration);
    }
    // Waiting after the erase means a callback already running has finished when this returns.
    gate_.waitForDelivery();
}

GattRegistrationId BluezGattHost::addValueCallback(const std::string& characteristic,
                                                   IGattHandle::ValueCallback callback) {
    std::lock_guard lock(mutex_);
    const GattRegistrationId id = next_++;
    values_[id] = {characteristic, std::move(callback)};
    return id;
}

bool BluezGattHost::removeValueCallback(GattRegistrationId id) {
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        removed = values_.erase(id) != 0;
    }
    // As in unwatchServices, a value callback running now has finished once this returns.
    gate_.waitForDelivery();
    return removed;
}

}  // namespace devio
