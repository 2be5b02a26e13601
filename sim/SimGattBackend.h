/*
 * Keeps all simulated peripherals and the host's view of them in maps behind one mutex:
 * peripherals by serial, open handles by handle id, and value-changed registrations and service
 * watches by registration id. A handle stores only the serial of the peripheral it was opened on,
 * so handle-side calls reach that peripheral's model, notification flag and write log through the
 * serial. The peripheral-control calls change and inspect this state from outside, while the host
 * and its handles reach the same state through paths and handle ids.
 */
#pragma once
// The state of the simulated GATT host: present peripherals, each serving the
// maker's service with its input/output characteristic over a device model,
// open handles, value-changed registrations and service watches. Callbacks
// run on the backend's own worker thread (the host's Bluetooth thread), never
// under its lock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devio/platform/GattTypes.h"
#include "sim/DeviceModel.h"
#include "sim/GattTavroLink.h"
#include "sim/Scenario.h"
#include "devio/platform/DeliveryGate.h"
#include "devio/platform/TimedWorker.h"

namespace sim {

// One write a peripheral received: the bytes and the write kind, which defaults to WithResponse;
// written(serial) returns a list of these.
struct SimGattWrite {
    std::vector<std::uint8_t> value;
    devio::GattWriteKind kind = devio::GattWriteKind::WithResponse;
};

// Not copyable: it owns the mutex and the worker thread, and handles and the host share it through
// a shared pointer instead.
class SimGattBackend {
public:
    using ServiceCallback = std::function<void(const devio::GattServiceChange&)>;
    using ValueCallback = std::function<void(const devio::GattValueEvent&)>;

    SimGattBackend();
    ~SimGattBackend();
    SimGattBackend(const SimGattBackend&) = delete;
    SimGattBackend& operator=(const SimGattBackend&) = delete;

    void shutdown();

    // Peripheral control.
    std::uint32_t plug(std::shared_ptr<IDeviceModel> model, GattIo io, Millis delay);
    bool unplug(std::uint32_t serial);
    std::optional<std::string> pathOf(std::uint32_t serial);
    std::vector<std::uint32_t> present();
    void failWrites(std::uint32_t serial, devio::HostError error);
    std::vector<SimGattWrite> written(std::uint32_t serial);
    // The I/O characteristic's client configuration: notifications on.
    bool notifying(std::uint32_t serial);

    // Host side.
    std::vector<std::string> findServices(const std::string& uuid);
    // The id this returns is the h that every handle-side call below takes.
    devio::HostResult<std::uint64_t> open(const std::string& path);
    devio::GattRegistrationId watch(const std::string& uuid, ServiceCallback callback);
    void unwatch(devio::GattRegistrationId id);

    // Handle side, by handle id.
    devio::HostResult<std::vector<devio::GattServiceRecord>> services(std::uint64_t h);
    devio::HostResult<std::vector<devio::GattCharacteristicRecord>> characteristics(std::uint64_t h,
                                                                                   const std::string& service);
    devio::HostResult<std::vector<devio::GattDescriptorRecord>> descriptors(std::uint64_t h,
                                                                           const std::string& characteristic);
    devio::HostResult<std::vector<std::uint8_t>> readCharacteristic(std::uint64_t h, const std::string& id);
    devio::HostResult<std::vector<std::uint8_t>> readDescriptor(std::uint64_t h, const std::string& id);
    devio::HostResult<bool> setNotifications(std::uint64_t h, const std::string& characteristic, bool enabled);
    devio::HostResult<devio::GattRegistrationId> registerValueChanged(std::uint64_t h, const std::string& characteristic,
                                                                      ValueCallback callback);
    devio::HostResult<bool> unregisterValueChanged(std::uint64_t h, devio::GattRegistrationId id);
    devio::HostResult<bool> write(std::uint64_t h, const std::string& characteristic,
                                  const std::vector<std::uint8_t>& value, devio::GattWriteKind kind);
    std::string modalias(std::uint64_t h);
    void close(std::uint64_t h);
    bool isOpen(std::uint64_t h);

    // Attribute handles of the simulated service.
    static constexpr std::uint16_t kServiceAttr = 0x000a;
    static constexpr std::uint16_t kIoAttr = 0x000c;
    // Each configuration descriptor sits one attribute handle after its characteristic: 0x000d
    // follows the I/O characteristic's 0x000c, and 0x0010 follows the battery's 0x000f.
    static constexpr std::uint16_t kIoConfigAttr = 0x000d;
    static constexpr std::uint16_t kBatteryAttr = 0x000f;
    static constexpr std::uint16_t kBatteryConfigAttr = 0x0010;

private:
    // One plugged peripheral, keyed by its serial in peripherals_; path is the base from which
    // ioId and batteryId build characteristic ids.
    struct Peripheral {
        std::shared_ptr<IDeviceModel> model;
        GattIo io = GattIo::Fixed;
        std::string path;
        bool notifying = false;
        devio::HostError writeError = 0;
        std::vector<SimGattWrite> written;
    };
    // An open handle, keyed by handle id in handles_; serial names its peripheral in peripherals_,
    // and open starts true.
    struct Handle {
        std::uint32_t serial = 0;
        bool open = true;
    };
    // Ties a value-changed callback to the handle id and characteristic id it was registered on.
    struct Registration {
        std::uint64_t handle = 0;
        std::string characteristic;
        ValueCallback callback;
    };
    void postLocked(std::function<void()> run, Millis delay = Millis{0});
    void plugLocked(std::uint32_t serial, std::shared_ptr<IDeviceModel> model, GattIo io);
    void unplugLocked(std::uint32_t serial);
    void announceLocked(bool arrived, const std::string& path);
    void deliverLocked(std::uint32_t serial, const std::vector<std::uint8_t>& report);
    Peripheral* peripheralOfHandle(std::uint64_t h);
    // The callback of a registration still in force, or none.
    ServiceCallback serviceCallback(devio::GattRegistrationId id);
    ValueCallback valueCallback(devio::GattRegistrationId id);
    std::string ioUuid(const Peripheral& p) const;
    // Characteristic ids append the attribute handle in hex to the peripheral path: path "/p"
    // gives "/p/char000c" for the I/O characteristic (kIoAttr) and "/p/char000f" for the battery
    // (kBatteryAttr).
    std::string ioId(const Peripheral& p) const { return p.path + "/char000c"; }
    std::string batteryId(const Peripheral& p) const { return p.path + "/char000f"; }

    std::mutex mutex_;
    bool shutdown_ = false;
    std::map<std::uint32_t, Peripheral> peripherals_;
    std::map<std::uint64_t, Handle> handles_;
    std::map<devio::GattRegistrationId, Registration> registrations_;
    // Each service watch keeps the service uuid it was made for alongside its callback.
    std::map<devio::GattRegistrationId, std::pair<std::string, ServiceCallback>> watches_;
    std::uint32_t nextSerial_ = 1;
    std::uint64_t nextId_ = 1;
    devio::DeliveryGate gate_;
    // Declared last, so among the members it is destroyed first, while gate_, the maps and mutex_
    // still exist.
    devio::TimedWorker worker_;
};

}  // namespace sim
