#pragma once
// An open GattService1 object of BlueZ. It closes by itself when BlueZ removes
// the service. A characteristic that notifies but shows no client
// configuration descriptor (BlueZ keeps that one to itself) gets a stand-in
// record, switched through StartNotify/StopNotify like a real one.
// Where BlueZ offers them (NotifyAcquired, WriteAcquired), notifications and
// writes without response go through sockets (AcquireNotify, AcquireWrite)
// instead of a D-Bus message each; if acquiring fails, through D-Bus.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "devio/platform/GattHandle.h"
#include "devio/platform/linux/BluezNotifyPipe.h"
#include "devio/platform/linux/UniqueFd.h"

namespace devio {

class BluezGattHost;

class BluezGattHandle : public IGattHandle {
public:
    BluezGattHandle(std::shared_ptr<BluezGattHost> host, std::string path, std::string object);
    ~BluezGattHandle() override;

    const std::string& path() const override { return path_; }
    HostResult<std::vector<GattServiceRecord>> services() override;
    HostResult<std::vector<GattServiceRecord>> includedServices(const GattServiceRecord& service) override;
    HostResult<std::vector<GattCharacteristicRecord>> characteristics(const GattServiceRecord& service) override;
    HostResult<std::vector<GattDescriptorRecord>> descriptors(const GattCharacteristicRecord& c) override;
    HostResult<std::vector<std::uint8_t>> readCharacteristic(const GattCharacteristicRecord& c) override;
    HostResult<std::vector<std::uint8_t>> readDescriptor(const GattDescriptorRecord& d) override;
    HostResult<bool> setNotifications(const GattDescriptorRecord& d, bool enabled) override;
    HostResult<GattRegistrationId> registerValueChanged(const GattCharacteristicRecord& c,
                                                        ValueCallback callback) override;
    HostResult<bool> unregisterValueChanged(GattRegistrationId registration) override;
    HostResult<bool> write(const GattCharacteristicRecord& c, const std::vector<std::uint8_t>& value,
                           GattWriteKind kind) override;
    std::string modalias() override;
    void close() override;
    bool isOpen() const override;

private:
    struct AcquiredWrite {
        UniqueFd fd;
        std::uint16_t mtu = 0;
    };

    HostResult<std::vector<std::uint8_t>> read_value(const std::string& object, const char* interface);
    // Whether BlueZ shows the property on the characteristic (it does where
    // it can hand out a socket for it).
    bool offers(const std::string& characteristic, const char* property);
    // AcquireNotify / AcquireWrite: the socket and its MTU, or an invalid fd.
    AcquiredWrite acquire(const std::string& characteristic, const char* method);
    std::unique_ptr<BluezNotifyPipe> acquire_notify(const std::string& characteristic);
    // A write through the acquired socket; false when there is none (or it broke).
    bool write_acquired(const std::string& characteristic, const std::vector<std::uint8_t>& value);

    const std::shared_ptr<BluezGattHost> host_;
    const std::string path_;    // as the host reported it
    const std::string object_;  // the service's object path
    std::atomic<bool> open_{true};
    std::mutex mutex_;
    std::set<GattRegistrationId> registrations_;
    std::set<std::string> notifying_;  // characteristics we started notifications on
    std::map<std::string, std::unique_ptr<BluezNotifyPipe>> pipes_;  // of those, the acquired ones
    std::map<std::string, AcquiredWrite> writers_;                   // acquired for writes without response
    std::set<std::string> no_writer_;  // characteristics whose AcquireWrite failed
};

}  // namespace devio
