#pragma once
// An open GattService1 object of BlueZ. It closes by itself when BlueZ removes
// the service. A characteristic that notifies but shows no client
// configuration descriptor (BlueZ keeps that one to itself) gets a stand-in
// record, switched through StartNotify/StopNotify like a real one.

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "devio/platform/GattHandle.h"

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
    HostResult<std::vector<std::uint8_t>> read_value(const std::string& object, const char* interface);

    const std::shared_ptr<BluezGattHost> host_;
    const std::string path_;    // as the host reported it
    const std::string object_;  // the service's object path
    std::atomic<bool> open_{true};
    std::mutex mutex_;
    std::set<GattRegistrationId> registrations_;
    std::set<std::string> notifying_;  // characteristics we started notifications on
};

}  // namespace devio
