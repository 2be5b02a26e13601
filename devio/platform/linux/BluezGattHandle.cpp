/*
 * A GATT handle for one BlueZ service object. It answers service, characteristic and descriptor
 * queries from the host's object map, and sends reads, writes and notification switches as D-Bus
 * calls through the host. notifying_ records which characteristics are on, whether switched by
 * StartNotify or by an acquired notify socket wrapped in a BluezNotifyPipe that hands values to
 * the host. Writes without response first try an acquired socket cached in writers_, remembering
 * refusals in no_writer_, then fall back to WriteValue. close() detaches everything under the lock
 * and stops the remaining D-Bus sessions after releasing it.
 */
#include "devio/platform/linux/BluezGattHandle.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>

#include "devio/platform/HidText.h"
#include "devio/platform/linux/BluezGattHost.h"

namespace devio {

namespace {

constexpr const char* kGattService = "org.bluez.GattService1";
constexpr const char* kGattCharacteristic = "org.bluez.GattCharacteristic1";
constexpr const char* kGattDescriptor = "org.bluez.GattDescriptor1";
constexpr const char* kDevice = "org.bluez.Device1";
// The standard Client Characteristic Configuration descriptor UUID (0x2902 on the Bluetooth base
// UUID).
constexpr const char* kClientConfigUuid = "00002902-0000-1000-8000-00805f9b34fb";
// Appended to a characteristic path to name the descriptor that descriptors() synthesizes;
// readDescriptor recognizes that descriptor by this suffix.
constexpr const char* kStandInSuffix = "/client-configuration";

// Every query on a closed handle, or one whose service object has gone, fails with ENODEV.
template <typename T>
HostResult<T> closed() {
    return HostResult<T>::failure(ENODEV);
}

// Uses the reply's errno, or EIO when it carries none, so a failed call never yields error 0.
HostError errnum_of(const DbusConnection::Reply& reply) {
    return reply.errnum != 0 ? static_cast<HostError>(reply.errnum) : static_cast<HostError>(EIO);
}

// Maps BlueZ Flags strings to flag bits and ignores unknown names; for example {"read","notify"}
// sets readable and notifiable.
GattCharacteristicFlags flags_of(const std::vector<std::string>& names) {
    GattCharacteristicFlags f;
    for (const auto& n : names) {
        if (n == "broadcast") f.broadcastable = true;
        if (n == "read") f.readable = true;
        if (n == "write") f.writable = true;
        if (n == "write-without-response") f.writableWithoutResponse = true;
        if (n == "authenticated-signed-writes") f.signedWritable = true;
        if (n == "notify") f.notifiable = true;
        if (n == "indicate") f.indicatable = true;
        if (n == "extended-properties") f.extendedProperties = true;
    }
    return f;
}

// Appends the empty a{sv} options argument taken by ReadValue, AcquireWrite and AcquireNotify;
// returns sd-bus's negative errno on failure.
int append_empty_options(sd_bus_message* m) {
    int r = sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

BluezGattHandle::BluezGattHandle(std::shared_ptr<BluezGattHost> host, std::string path, std::string object)
    : host_(std::move(host)), path_(std::move(path)), object_(std::move(object)) {}

BluezGattHandle::~BluezGattHandle() { close(); }

// Open until close(), and only while the host has not seen object_ removed.
bool BluezGattHandle::isOpen() const { return open_ && !host_->removed(object_); }

void BluezGattHandle::close() {
    // exchange() lets only the first close see the handle as open, so a later close, such as the
    // destructor's, sends no StopNotify.
    const bool was_open = open_.exchange(false);
    std::set<std::string> notifying;
    std::map<std::string, std::unique_ptr<BluezNotifyPipe>> pipes;
    std::map<std::string, AcquiredWrite> writers;
    {
        // Callbacks are removed and state is swapped out under the lock; pipe destruction and
        // D-Bus calls then happen without it.
        std::lock_guard lock(mutex_);
        for (const GattRegistrationId id : registrations_) host_->removeValueCallback(id);
        registrations_.clear();
        notifying.swap(notifying_);
        pipes.swap(pipes_);
        writers.swap(writers_);
    }
    // Closing an acquired socket ends its notifications.
    for (const auto& [characteristic, pipe] : pipes) notifying.erase(characteristic);
    pipes.clear();
    // BlueZ keeps a notification session until its client stops it: a
    // closed handle would otherwise leave the peripheral notifying, and the
    // next handle's switch-off would find no session of its own to stop.
    if (!was_open || host_->removed(object_)) return;
    for (const std::string& characteristic : notifying) host_->call(characteristic, kGattCharacteristic, "StopNotify");
}

// Whether BlueZ lists the named property, such as "NotifyAcquired", on the characteristic; false
// if the map cannot be read or the path is unknown.
bool BluezGattHandle::offers(const std::string& characteristic, const char* property) {
    const auto map = host_->objects();
    if (!map.ok()) return false;
    const auto found = map.value->find(characteristic);
    if (found == map.value->end()) return false;
    const auto c = found->second.find(kGattCharacteristic);
    return c != found->second.end() && c->second.count(property) != 0;
}

// The acquire reply carries a descriptor and an MTU ("hq"). On any failure the fd is left invalid,
// which callers check.
BluezGattHandle::AcquiredWrite BluezGattHandle::acquire(const std::string& characteristic, const char* method) {
    AcquiredWrite acquired;
    const auto reply = host_->call(characteristic, kGattCharacteristic, method, append_empty_options);
    if (!reply.ok()) return acquired;
    int fd = -1;
    std::uint16_t mtu = 0;
    if (sd_bus_message_read(reply.message.get(), "hq", &fd, &mtu) < 0 || fd < 0) return acquired;
    // The message owns its descriptor: keep a copy of our own.
    acquired.fd = UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    acquired.mtu = mtu;
    return acquired;
}

// Tried only when the host allows acquiring and the characteristic offers it. The callback holds
// the host weakly, so a pipe outliving the host drops values.
std::unique_ptr<BluezNotifyPipe> BluezGattHandle::acquire_notify(const std::string& characteristic) {
    if (!host_->acquiring() || !offers(characteristic, "NotifyAcquired")) return nullptr;
    AcquiredWrite acquired = acquire(characteristic, "AcquireNotify");
    if (!acquired.fd.valid()) return nullptr;
    std::weak_ptr<BluezGattHost> host = host_;
    return std::make_unique<BluezNotifyPipe>(std::move(acquired.fd), acquired.mtu,
                                             [host, characteristic](std::vector<std::uint8_t> value) {
                                                 if (const auto h = host.lock()) h->deliverValue(characteristic, value);
                                             });
}

// Returns false whenever the caller should fall back to WriteValue.
bool BluezGattHandle::write_acquired(const std::string& characteristic, const std::vector<std::uint8_t>& value) {
    std::unique_lock lock(mutex_);
    if (no_writer_.count(characteristic) != 0) return false;
    auto found = writers_.find(characteristic);
    if (found == writers_.end()) {
        // The lock is released during the D-Bus acquire. insert_or_assign then covers another
        // thread having stored a writer in the meantime.
        lock.unlock();
        AcquiredWrite acquired;
        if (host_->acquiring() && offers(characteristic, "WriteAcquired")) {
            acquired = acquire(characteristic, "AcquireWrite");
        }
        lock.lock();
        if (!acquired.fd.valid()) {
            // Remembered so later writes go straight to D-Bus without asking BlueZ again.
            no_writer_.insert(characteristic);
            return false;
        }
        found = writers_.insert_or_assign(characteristic, std::move(acquired)).first;
    }
    // Oversized values keep the socket but go through D-Bus; for example, with an MTU of 20 a
    // 23-byte value returns false here.
    if (value.size() > found->second.mtu) return false;
    // MSG_NOSIGNAL turns a closed socket into an error return instead of SIGPIPE.
    const ssize_t sent = ::send(found->second.fd.get(), value.data(), value.size(), MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(value.size())) return true;
    // BlueZ closed it (the device went, or it was released): D-Bus from now on.
    writers_.erase(found);
    no_writer_.insert(characteristic);
    return false;
}

// Returns exactly one record, this handle's own service; if the object is missing or is not a
// service, it fails as closed.
HostResult<std::vector<GattServiceRecord>> BluezGattHandle::services() {
    if (!isOpen()) return closed<std::vector<GattServiceRecord>>();
    const auto map = host_->objects();
    if (!map.ok()) return HostResult<std::vector<GattServiceRecord>>::failure(map.error);
    const auto found = map.value->find(object_);
    if (found == map.value->end() || found->second.count(kGattService) == 0) {
        return closed<std::vector<GattServiceRecord>>();
    }
    const BluezProperties& p = found->second.at(kGattService);
    return HostResult<std::vector<GattServiceRecord>>::success(
        {GattServiceRecord{object_, hidtext::lowerCase(bluez::text(p, "UUID")), bluez::attribute_handle(p, object_)}});
}

// Follows the service's Includes paths and skips any that are absent or are not services. An
// unknown service gives an empty success.
HostResult<std::vector<GattServiceRecord>> BluezGattHandle::includedServices(const GattServiceRecord& service) {
    if (!isOpen()) return closed<std::vector<GattServiceRecord>>();
    const auto map = host_->objects();
    if (!map.ok()) return HostResult<std::vector<GattServiceRecord>>::failure(map.error);
    std::vector<GattServiceRecord> out;
    const auto found = map.value->find(service.id);
    if (found == map.value->end() || found->second.count(kGattService) == 0) {
        return HostResult<std::vector<GattServiceRecord>>::success(out);
    }
    for (const auto& included : bluez::texts(found->second.at(kGattService), "Includes")) {
        const auto other = map.value->find(included);
        if (other == map.value->end() || other->second.count(kGattService) == 0) continue;
        const BluezProperties& p = other->second.at(kGattService);
        out.push_back({included, hidtext::lowerCase(bluez::text(p, "UUID")), bluez::attribute_handle(p, included)});
    }
    return HostResult<std::vector<GattServiceRecord>>::success(std::move(out));
}

// Scans the whole object map for characteristics whose Service property equals service.id; they
// come in the map's path order.
HostResult<std::vector<GattCharacteristicRecord>> BluezGattHandle::characteristics(const GattServiceRecord& service) {
    if (!isOpen()) return closed<std::vector<GattCharacteristicRecord>>();
    const auto map = host_->objects();
    if (!map.ok()) return HostResult<std::vector<GattCharacteristicRecord>>::failure(map.error);
    std::vector<GattCharacteristicRecord> out;
    for (const auto& [path, interfaces] : *map.value) {
        const auto c = interfaces.find(kGattCharacteristic);
        if (c == interfaces.end() || bluez::text(c->second, "Service") != service.id) continue;
        out.push_back({path, hidtext::lowerCase(bluez::text(c->second, "UUID")), bluez::attribute_handle(c->second, path),
                       flags_of(bluez::texts(c->second, "Flags"))});
    }
    return HostResult<std::vector<GattCharacteristicRecord>>::success(std::move(out));
}

// Same scan, keyed by the Characteristic property; the 0x2902 UUID is typed ClientConfiguration.
HostResult<std::vector<GattDescriptorRecord>> BluezGattHandle::descriptors(const GattCharacteristicRecord& c) {
    if (!isOpen()) return closed<std::vector<GattDescriptorRecord>>();
    const auto map = host_->objects();
    if (!map.ok()) return HostResult<std::vector<GattDescriptorRecord>>::failure(map.error);
    std::vector<GattDescriptorRecord> out;
    bool has_client_config = false;
    for (const auto& [path, interfaces] : *map.value) {
        const auto d = interfaces.find(kGattDescriptor);
        if (d == interfaces.end() || bluez::text(d->second, "Characteristic") != c.id) continue;
        const std::string uuid = hidtext::lowerCase(bluez::text(d->second, "UUID"));
        const bool client_config = uuid == kClientConfigUuid;
        has_client_config = has_client_config || client_config;
        out.push_back({path, c.id, uuid, bluez::attribute_handle(d->second, path),
                       client_config ? GattDescriptorType::ClientConfiguration : GattDescriptorType::Other});
    }
    // When BlueZ lists no configuration descriptor for a notifiable or indicatable characteristic,
    // one is synthesized at the next handle. For example, characteristic 0x0010 gives descriptor
    // 0x0011.
    if (!has_client_config && (c.flags.notifiable || c.flags.indicatable)) {
        out.push_back({c.id + kStandInSuffix, c.id, kClientConfigUuid, static_cast<std::uint16_t>(c.attributeHandle + 1),
                       GattDescriptorType::ClientConfiguration});
    }
    return HostResult<std::vector<GattDescriptorRecord>>::success(std::move(out));
}

// Bytes are copied out of the reply before it is freed. A negative sd-bus result is negated into
// the error.
HostResult<std::vector<std::uint8_t>> BluezGattHandle::read_value(const std::string& object, const char* interface) {
    if (!isOpen()) return closed<std::vector<std::uint8_t>>();
    const auto reply = host_->call(object, interface, "ReadValue", append_empty_options);
    if (!reply.ok()) return HostResult<std::vector<std::uint8_t>>::failure(errnum_of(reply));
    const void* data = nullptr;
    std::size_t size = 0;
    const int r = sd_bus_message_read_array(reply.message.get(), 'y', &data, &size);
    if (r < 0) return HostResult<std::vector<std::uint8_t>>::failure(static_cast<HostError>(-r));
    const auto* begin = static_cast<const std::uint8_t*>(data);
    return HostResult<std::vector<std::uint8_t>>::success(std::vector<std::uint8_t>(begin, begin + size));
}

HostResult<std::vector<std::uint8_t>> BluezGattHandle::readCharacteristic(const GattCharacteristicRecord& c) {
    return read_value(c.id, kGattCharacteristic);
}

HostResult<std::vector<std::uint8_t>> BluezGattHandle::readDescriptor(const GattDescriptorRecord& d) {
    // The synthesized descriptor is no BlueZ object, so its value comes from notifying_: {1,0}
    // while notifying, {0,0} otherwise, the little-endian configuration word.
    if (!ends_with(d.id, kStandInSuffix)) return read_value(d.id, kGattDescriptor);
    if (!isOpen()) return closed<std::vector<std::uint8_t>>();
    std::lock_guard lock(mutex_);
    const bool on = notifying_.count(d.characteristicId) != 0;
    return HostResult<std::vector<std::uint8_t>>::success({static_cast<std::uint8_t>(on ? 1 : 0), 0});
}

HostResult<bool> BluezGattHandle::setNotifications(const GattDescriptorRecord& d, bool enabled) {
    if (!isOpen()) return closed<bool>();
    std::unique_ptr<BluezNotifyPipe> released;
    {
        // BlueZ refuses StopNotify without a session and StartNotify twice.
        std::lock_guard lock(mutex_);
        // Already in the requested state: succeed without calling BlueZ.
        if ((notifying_.count(d.characteristicId) != 0) == enabled) return HostResult<bool>::success(true);
        const auto pipe = pipes_.find(d.characteristicId);
        // An acquired notification stops by closing its socket, so no StopNotify is sent.
        if (!enabled && pipe != pipes_.end()) {
            released = std::move(pipe->second);
            pipes_.erase(pipe);
            notifying_.erase(d.characteristicId);
        }
    }
    // Closed outside the lock: its reader may be delivering a value.
    if (released) {
        released.reset();
        return HostResult<bool>::success(true);
    }
    // Enabling prefers an acquired socket and falls back to StartNotify when none is given.
    if (enabled) {
        if (auto pipe = acquire_notify(d.characteristicId)) {
            std::lock_guard lock(mutex_);
            pipes_[d.characteristicId] = std::move(pipe);
            notifying_.insert(d.characteristicId);
            return HostResult<bool>::success(true);
        }
    }
    // notifying_ changes only after BlueZ accepts the call.
    const auto reply = host_->call(d.characteristicId, kGattCharacteristic, enabled ? "StartNotify" : "StopNotify");
    if (!reply.ok()) return HostResult<bool>::failure(errnum_of(reply));
    std::lock_guard lock(mutex_);
    if (enabled) {
        notifying_.insert(d.characteristicId);
    } else {
        notifying_.erase(d.characteristicId);
    }
    return HostResult<bool>::success(true);
}

HostResult<GattRegistrationId> BluezGattHandle::registerValueChanged(const GattCharacteristicRecord& c,
                                                                     ValueCallback callback) {
    if (!isOpen()) return closed<GattRegistrationId>();
    // The host keeps the callback under the characteristic path; the id is kept so close() can
    // remove it.
    const GattRegistrationId id = host_->addValueCallback(c.id, std::move(callback));
    std::lock_guard lock(mutex_);
    registrations_.insert(id);
    return HostResult<GattRegistrationId>::success(id);
}

HostResult<bool> BluezGattHandle::unregisterValueChanged(GattRegistrationId registration) {
    std::lock_guard lock(mutex_);
    // EINVAL for ids this handle never issued or the host no longer knows. The local erase happens
    // first either way.
    if (registrations_.erase(registration) == 0 || !host_->removeValueCallback(registration)) {
        return HostResult<bool>::failure(EINVAL);
    }
    return HostResult<bool>::success(true);
}

HostResult<bool> BluezGattHandle::write(const GattCharacteristicRecord& c, const std::vector<std::uint8_t>& value,
                                        GattWriteKind kind) {
    if (!isOpen()) return closed<bool>();
    // Without response, the acquired socket is tried first; on false the write falls through to
    // WriteValue.
    if (kind == GattWriteKind::WithoutResponse && write_acquired(c.id, value)) return HostResult<bool>::success(true);
    // BlueZ's WriteValue "type" option: "request" waits for the peripheral's response, "command"
    // does not.
    const char* type = kind == GattWriteKind::WithResponse ? "request" : "command";
    // Arguments are the byte array, then an a{sv} holding only the type entry.
    const auto reply = host_->call(c.id, kGattCharacteristic, "WriteValue", [&](sd_bus_message* m) {
        int r = sd_bus_message_append_array(m, 'y', value.data(), value.size());
        if (r >= 0) r = sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
        if (r >= 0) r = sd_bus_message_append(m, "{sv}", "type", "s", type);
        if (r >= 0) r = sd_bus_message_close_container(m);
        return r;
    });
    if (!reply.ok()) return HostResult<bool>::failure(errnum_of(reply));
    return HostResult<bool>::success(true);
}

// Follows the service's Device property to that device's Modalias; any miss gives an empty string.
std::string BluezGattHandle::modalias() {
    if (!isOpen()) return {};
    const auto map = host_->objects();
    if (!map.ok()) return {};
    const auto service = map.value->find(object_);
    if (service == map.value->end() || service->second.count(kGattService) == 0) return {};
    const auto device = map.value->find(bluez::text(service->second.at(kGattService), "Device"));
    if (device == map.value->end() || device->second.count(kDevice) == 0) return {};
    return bluez::text(device->second.at(kDevice), "Modalias");
}

}  // namespace devio
