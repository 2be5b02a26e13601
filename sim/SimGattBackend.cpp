/*
 * Simulates GATT peripherals for the host side. Each plugged model gets a serial, an object path
 * and one service with an io characteristic and a battery characteristic. The host opens handles
 * on a path, registers value callbacks on a handle and writes to the io characteristic; each write
 * is recorded, handed to the model as an output report, and the model's answers come back later as
 * value events. All state changes happen under mutex_, while timed work and every callback run as
 * jobs posted to worker_. Callbacks are looked up by id only when their job runs, so a watch or
 * registration removed before then is skipped.
 */
#include "sim/SimGattBackend.h"

#include <cstdio>

#include "devio/base/ConfigurationConstants.h"
#include "sim/SimBackend.h"

namespace sim {

namespace {

constexpr const char* kBatteryUuid = "00002a19-0000-1000-8000-00805f9b34fb";
constexpr const char* kClientConfigUuid = "00002902-0000-1000-8000-00805f9b34fb";

// Every failure caused by a closed handle or a missing peripheral reports kSimErrNoDevice,
// whatever the result type.
template <typename T>
devio::HostResult<T> gone() {
    return devio::HostResult<T>::failure(kSimErrNoDevice);
}

// Only the low 16 bits of the serial appear, as two lowercase hex bytes: serial 258 (0x0102) puts
// 01_02 into the path.
std::string peripheralPath(std::uint32_t serial) {
    char path[64];
    std::snprintf(path, sizeof path, "/org/bluez/hci0/dev_c0_ff_ee_%02x_%02x_09/service000a", (serial >> 8) & 0xFF,
                  serial & 0xFF);
    return path;
}

}  // namespace

SimGattBackend::SimGattBackend() = default;

SimGattBackend::~SimGattBackend() { shutdown(); }

// shutdown_ is set under the lock before the worker is stopped, so any plug job that still runs
// afterwards returns without adding a peripheral.
void SimGattBackend::shutdown() {
    {
        std::lock_guard lock(mutex_);
        shutdown_ = true;
    }
    worker_.stop();
}

// This only forwards to worker_. Jobs posted here take mutex_ themselves when they run.
void SimGattBackend::postLocked(std::function<void()> run, Millis delay) { worker_.post(std::move(run), delay); }

// ---- peripherals ----

std::uint32_t SimGattBackend::plug(std::shared_ptr<IDeviceModel> model, GattIo io, Millis delay) {
    std::lock_guard lock(mutex_);
    const std::uint32_t serial = nextSerial_++;
    // The serial is taken now even when the plug is delayed, so the caller can use it at once.
    // Until the job runs, pathOf gives nullopt, present() leaves the serial out, and open on its
    // path fails.
    if (delay.count() == 0) {
        plugLocked(serial, std::move(model), io);
    } else {
        postLocked(
            [this, serial, model, io] {
                std::lock_guard inner(mutex_);
                plugLocked(serial, model, io);
            },
            delay);
    }
    return serial;
}

void SimGattBackend::plugLocked(std::uint32_t serial, std::shared_ptr<IDeviceModel> model, GattIo io) {
    // After shutdown a plug, immediate or delayed, is dropped and no arrival is announced.
    if (shutdown_) return;
    Peripheral p;
    p.model = std::move(model);
    p.io = io;
    p.path = peripheralPath(serial);
    // The path is copied before p is moved into the map, because it is still needed for the
    // announcement.
    const std::string path = p.path;
    peripherals_[serial] = std::move(p);
    announceLocked(true, path);
}

bool SimGattBackend::unplug(std::uint32_t serial) {
    std::lock_guard lock(mutex_);
    if (peripherals_.count(serial) == 0) return false;
    unplugLocked(serial);
    return true;
}

void SimGattBackend::unplugLocked(std::uint32_t serial) {
    const auto found = peripherals_.find(serial);
    if (found == peripherals_.end()) return;
    const std::string path = found->second.path;
    peripherals_.erase(found);
    // The service object is gone: its handles close and their callbacks end.
    for (auto& [id, handle] : handles_) {
        if (handle.serial == serial) handle.open = false;
    }
    // Removes registrations whose handle is missing or closed, which covers those just closed
    // here.
    std::erase_if(registrations_, [&](const auto& entry) {
        const auto handle = handles_.find(entry.second.handle);
        return handle == handles_.end() || !handle->second.open;
    });
    announceLocked(false, path);
}

void SimGattBackend::announceLocked(bool arrived, const std::string& path) {
    for (const auto& [id, watch] : watches_) {
        // Watches registered for any uuid other than the interface guid never receive an arrival
        // or departure.
        if (watch.first != devio::kGattInterfaceGuid) continue;
        // Each watch gets its own job with the change copied in; its callback is fetched by id
        // only when the job runs, and an erased watch yields an empty one that is not called.
        postLocked([this, id = id, change = devio::GattServiceChange{arrived, path}] {
            gate_.deliver([&] {
                if (const auto callback = serviceCallback(id)) callback(change);
            });
        });
    }
}

std::optional<std::string> SimGattBackend::pathOf(std::uint32_t serial) {
    std::lock_guard lock(mutex_);
    const auto found = peripherals_.find(serial);
    if (found == peripherals_.end()) return std::nullopt;
    return found->second.path;
}

std::vector<std::uint32_t> SimGattBackend::present() {
    std::lock_guard lock(mutex_);
    std::vector<std::uint32_t> serials;
    for (const auto& [serial, p] : peripherals_) serials.push_back(serial);
    return serials;
}

void SimGattBackend::failWrites(std::uint32_t serial, devio::HostError error) {
    std::lock_guard lock(mutex_);
    // An error of 0 turns failing off again, since write only checks for a nonzero value. An
    // unknown serial is ignored.
    if (auto found = peripherals_.find(serial); found != peripherals_.end()) found->second.writeError = error;
}

std::vector<SimGattWrite> SimGattBackend::written(std::uint32_t serial) {
    std::lock_guard lock(mutex_);
    const auto found = peripherals_.find(serial);
    // Returns a copy. After unplug the peripheral's history is gone, and an empty list comes back.
    return found == peripherals_.end() ? std::vector<SimGattWrite>{} : found->second.written;
}

bool SimGattBackend::notifying(std::uint32_t serial) {
    std::lock_guard lock(mutex_);
    const auto found = peripherals_.find(serial);
    return found != peripherals_.end() && found->second.notifying;
}

// ---- host side ----

std::vector<std::string> SimGattBackend::findServices(const std::string& uuid) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths;
    // Any uuid other than the interface guid finds nothing.
    if (uuid != devio::kGattInterfaceGuid) return paths;
    for (const auto& [serial, p] : peripherals_) paths.push_back(p.path);
    return paths;
}

devio::HostResult<std::uint64_t> SimGattBackend::open(const std::string& path) {
    std::lock_guard lock(mutex_);
    // Each open makes a fresh id, even for the same path. Handles, watches and registrations all
    // draw from nextId_, so their ids never collide.
    for (const auto& [serial, p] : peripherals_) {
        if (p.path != path) continue;
        const std::uint64_t id = nextId_++;
        handles_[id] = Handle{serial, true};
        return devio::HostResult<std::uint64_t>::success(id);
    }
    return devio::HostResult<std::uint64_t>::failure(kSimErrNoEntry);
}

devio::GattRegistrationId SimGattBackend::watch(const std::string& uuid, ServiceCallback callback) {
    std::lock_guard lock(mutex_);
    const devio::GattRegistrationId id = nextId_++;
    watches_[id] = {uuid, std::move(callback)};
    return id;
}

void SimGattBackend::unwatch(devio::GattRegistrationId id) {
    {
        std::lock_guard lock(mutex_);
        watches_.erase(id);
    }
    // The wait happens after the lock is released, because a delivery in progress takes mutex_
    // inside serviceCallback.
    gate_.waitForDelivery();
}

SimGattBackend::ServiceCallback SimGattBackend::serviceCallback(devio::GattRegistrationId id) {
    std::lock_guard lock(mutex_);
    const auto found = watches_.find(id);
    return found == watches_.end() ? ServiceCallback{} : found->second.second;
}

SimGattBackend::ValueCallback SimGattBackend::valueCallback(devio::GattRegistrationId id) {
    std::lock_guard lock(mutex_);
    const auto found = registrations_.find(id);
    return found == registrations_.end() ? ValueCallback{} : found->second.callback;
}

SimGattBackend::Peripheral* SimGattBackend::peripheralOfHandle(std::uint64_t h) {
    const auto handle = handles_.find(h);
    // Returns null for an unknown handle, a handle closed by unplug, or a peripheral no longer
    // present. Every host call below goes through this check, so they all fail the same way.
    if (handle == handles_.end() || !handle->second.open) return nullptr;
    const auto found = peripherals_.find(handle->second.serial);
    return found == peripherals_.end() ? nullptr : &found->second;
}

std::string SimGattBackend::ioUuid(const Peripheral& p) const {
    return p.io == GattIo::Fixed ? devio::kGattIoFixedUuid : devio::kGattIoVariableUuid;
}

devio::HostResult<std::vector<devio::GattServiceRecord>> SimGattBackend::services(std::uint64_t h) {
    std::lock_guard lock(mutex_);
    const Peripheral* p = peripheralOfHandle(h);
    if (!p) return gone<std::vector<devio::GattServiceRecord>>();
    return devio::HostResult<std::vector<devio::GattServiceRecord>>::success(
        {devio::GattServiceRecord{p->path, devio::kGattInterfaceGuid, kServiceAttr}});
}

devio::HostResult<std::vector<devio::GattCharacteristicRecord>> SimGattBackend::characteristics(
    std::uint64_t h, const std::string& service) {
    std::lock_guard lock(mutex_);
    const Peripheral* p = peripheralOfHandle(h);
    // A service path other than this peripheral's fails as if the device were gone, not with
    // kSimErrInvalid.
    if (!p || service != p->path) return gone<std::vector<devio::GattCharacteristicRecord>>();
    devio::GattCharacteristicRecord io{ioId(*p), ioUuid(*p), kIoAttr, {}};
    // The io characteristic allows every kind of access; the battery one allows only read and
    // notify.
    io.flags.readable = io.flags.writable = io.flags.writableWithoutResponse = io.flags.notifiable = true;
    devio::GattCharacteristicRecord battery{batteryId(*p), kBatteryUuid, kBatteryAttr, {}};
    battery.flags.readable = battery.flags.notifiable = true;
    return devio::HostResult<std::vector<devio::GattCharacteristicRecord>>::success({io, battery});
}

devio::HostResult<std::vector<devio::GattDescriptorRecord>> SimGattBackend::descriptors(
    std::uint64_t h, const std::string& characteristic) {
    std::lock_guard lock(mutex_);
    const Peripheral* p = peripheralOfHandle(h);
    if (!p) return gone<std::vector<devio::GattDescriptorRecord>>();
    // Any characteristic id that is not the io one, even an unknown id, is answered with the
    // battery's descriptor.
    const bool io = characteristic == ioId(*p);
    const std::uint16_t attr = io ? kIoConfigAttr : kBatteryConfigAttr;
    return devio::HostResult<std::vector<devio::GattDescriptorRecord>>::success({devio::GattDescriptorRecord{
        characteristic + (io ? "/desc000d" : "/desc0010"), characteristic, kClientConfigUuid, attr,
        devio::GattDescriptorType::ClientConfiguration}});
}

devio::HostResult<std::vector<std::uint8_t>> SimGattBackend::readCharacteristic(std::uint64_t h,
                                                                                const std::string& id) {
    std::lock_guard lock(mutex_);
    const Peripheral* p = peripheralOfHandle(h);
    if (!p) return gone<std::vector<std::uint8_t>>();
    // The battery always reads 100. Any other id, the io one included, reads an empty value.
    if (id == batteryId(*p)) return devio::HostResult<std::vector<std::uint8_t>>::success({100});
    return devio::HostResult<std::vector<std::uint8_t>>::success({});
}

devio::HostResult<std::vector<std::uint8_t>> SimGattBackend::readDescriptor(std::uint64_t h, const std::string& id) {
    std::lock_guard lock(mutex_);
    const Peripheral* p = peripheralOfHandle(h);
    if (!p) return gone<std::vector<std::uint8_t>>();
    // The client-configuration value is two bytes. The first is 1 only for a descriptor id under
    // the io characteristic while notifications are on, so the battery's descriptor always reads
    // off.
    const bool on = id.rfind(ioId(*p), 0) == 0 && p->notifying;
    return devio::HostResult<std::vector<std::uint8_t>>::success({static_cast<std::uint8_t>(on ? 1 : 0), 0});
}

devio::HostResult<bool> SimGattBackend::setNotifications(std::uint64_t h, const std::string& characteristic,
                                                         bool enabled) {
    std::lock_guard lock(mutex_);
    Peripheral* p = peripheralOfHandle(h);
    if (!p) return gone<bool>();
    // Only the io characteristic's switch is stored; enabling any other characteristic succeeds
    // with no effect.
    if (characteristic == ioId(*p)) p->notifying = enabled;
    return devio::HostResult<bool>::success(true);
}

devio::HostResult<devio::GattRegistrationId> SimGattBackend::registerValueChanged(std::uint64_t h,
                                                                                 const std::string& characteristic,
                                                                                 ValueCallback callback) {
    std::lock_guard lock(mutex_);
    // The characteristic is not checked here; deliverLocked only calls registrations whose
    // characteristic equals the io id.
    if (!peripheralOfHandle(h)) return gone<devio::GattRegistrationId>();
    const devio::GattRegistrationId id = nextId_++;
    registrations_[id] = Registration{h, characteristic, std::move(callback)};
    return devio::HostResult<devio::GattRegistrationId>::success(id);
}

devio::HostResult<bool> SimGattBackend::unregisterValueChanged(std::uint64_t /*h*/, devio::GattRegistrationId id) {
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        removed = registrations_.erase(id) != 0;
    }
    // The gate is waited on even for an unknown id, and before the result is chosen.
    gate_.waitForDelivery();
    if (!removed) return devio::HostResult<bool>::failure(kSimErrInvalid);
    return devio::HostResult<bool>::success(true);
}

devio::HostResult<bool> SimGattBackend::write(std::uint64_t h, const std::string& characteristic,
                                              const std::vector<std::uint8_t>& value, devio::GattWriteKind kind) {
    std::lock_guard lock(mutex_);
    Peripheral* p = peripheralOfHandle(h);
    if (!p) return gone<bool>();
    // Checks run in this order: handle, then characteristic, then any failure set by failWrites. A
    // write that fails any check is not recorded.
    if (characteristic != ioId(*p)) return devio::HostResult<bool>::failure(kSimErrInvalid);
    if (p->writeError != 0) return devio::HostResult<bool>::failure(p->writeError);
    // The write is recorded before the model sees it, so written() lists every accepted write,
    // whether the model answered or not.
    p->written.push_back(SimGattWrite{value, kind});
    DeviceActions actions;
    p->model->onOutputReport(GattTavroLink::reportFromValue(value, p->io), actions);
    // h passed peripheralOfHandle above, so operator[] finds it and never inserts.
    const std::uint32_t serial = handles_[h].serial;
    for (const auto& report : actions.reports) {
        const auto bytes = report.bytes;
        // Each answer is delivered after its own delay. deliverLocked checks at that time whether
        // the peripheral is still present and notifying.
        postLocked(
            [this, serial, bytes] {
                std::lock_guard inner(mutex_);
                deliverLocked(serial, bytes);
            },
            report.delay);
    }
    if (actions.departure) {
        // The peripheral leaves after its answers; a successor comes back over GATT.
        auto successor = actions.departure->successor;
        const GattIo io = p->io;
        const Millis successorDelay = actions.departure->successorDelay;
        // The departure job takes the successor's serial only when it runs, then posts the plug
        // successorDelay later with the same io. For example, a successorDelay of 50 ms means an
        // unplug, then 50 ms later an arrival under a new serial and path.
        postLocked([this, serial, successor, io, successorDelay] {
            std::lock_guard inner(mutex_);
            unplugLocked(serial);
            if (!successor) return;
            const std::uint32_t next = nextSerial_++;
            postLocked(
                [this, next, successor, io] {
                    std::lock_guard again(mutex_);
                    plugLocked(next, successor, io);
                },
                successorDelay);
        });
    }
    return devio::HostResult<bool>::success(true);
}

void SimGattBackend::deliverLocked(std::uint32_t serial, const std::vector<std::uint8_t>& report) {
    const auto found = peripherals_.find(serial);
    // A peripheral without notifications switched on keeps its answers.
    if (found == peripherals_.end() || !found->second.notifying) return;
    const Peripheral& p = found->second;
    // The report is converted to the io value once, then copied into one job per matching
    // registration.
    const devio::GattValueEvent event{ioId(p), kIoAttr, GattTavroLink::valueFromReport(report, p.io)};
    for (const auto& [id, registration] : registrations_) {
        const auto handle = handles_.find(registration.handle);
        // Registrations are matched by the serial behind each one's handle, so every handle on
        // this peripheral that is registered on the io characteristic gets its own event.
        if (handle == handles_.end() || handle->second.serial != serial || registration.characteristic != event.characteristicId) {
            continue;
        }
        postLocked([this, id = id, event] {
            gate_.deliver([&] {
                if (const auto callback = valueCallback(id)) callback(event);
            });
        });
    }
}

std::string SimGattBackend::modalias(std::uint64_t h) {
    std::lock_guard lock(mutex_);
    const Peripheral* p = peripheralOfHandle(h);
    // An empty string is returned for a closed handle or a departed peripheral.
    if (!p) return {};
    const DeviceIdentity identity = p->model->identity();
    char text[40];
    // Each field is four uppercase hex digits: vendor 0x1234, product 0xAB and version 1 give
    // bluetooth:v1234p00ABd0001.
    std::snprintf(text, sizeof text, "bluetooth:v%04Xp%04Xd%04X", identity.vendorId, identity.productId,
                  identity.version);
    return text;
}

void SimGattBackend::close(std::uint64_t h) {
    {
        std::lock_guard lock(mutex_);
        // Registrations on the handle are removed with it; an unknown h changes nothing.
        std::erase_if(registrations_, [h](const auto& entry) { return entry.second.handle == h; });
        handles_.erase(h);
    }
    gate_.waitForDelivery();
}

bool SimGattBackend::isOpen(std::uint64_t h) {
    std::lock_guard lock(mutex_);
    // Returns false both after close and after the peripheral's unplug, since unplug only marks
    // handles closed.
    return peripheralOfHandle(h) != nullptr;
}

}  // namespace sim
