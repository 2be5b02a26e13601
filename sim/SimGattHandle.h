/*
 * Binds one backend handle id, and the path it was opened with, to the IGattHandle interface.
 * Every call except path() goes to the backend, which keys this handle's state by that id.
 */
#pragma once
// An open service of the simulated GATT host.

#include <memory>
#include <string>

#include "devio/platform/GattHandle.h"
#include "sim/SimGattBackend.h"

namespace sim {

// The members are const and set once, so a handle never changes which id or backend it refers to.
// Holding a shared pointer keeps the backend object alive even after the host that made it has
// been destroyed.
class SimGattHandle : public devio::IGattHandle {
public:
    SimGattHandle(std::shared_ptr<SimGattBackend> backend, std::uint64_t id, std::string path);
    ~SimGattHandle() override;

    // Answers from the stored copy, so the path stays readable after close or unplug.
    const std::string& path() const override { return path_; }
    devio::HostResult<std::vector<devio::GattServiceRecord>> services() override;
    devio::HostResult<std::vector<devio::GattServiceRecord>> includedServices(
        const devio::GattServiceRecord& service) override;
    devio::HostResult<std::vector<devio::GattCharacteristicRecord>> characteristics(
        const devio::GattServiceRecord& service) override;
    devio::HostResult<std::vector<devio::GattDescriptorRecord>> descriptors(
        const devio::GattCharacteristicRecord& c) override;
    devio::HostResult<std::vector<std::uint8_t>> readCharacteristic(const devio::GattCharacteristicRecord& c) override;
    devio::HostResult<std::vector<std::uint8_t>> readDescriptor(const devio::GattDescriptorRecord& d) override;
    devio::HostResult<bool> setNotifications(const devio::GattDescriptorRecord& d, bool enabled) override;
    devio::HostResult<devio::GattRegistrationId> registerValueChanged(const devio::GattCharacteristicRecord& c,
                                                                      ValueCallback callback) override;
    devio::HostResult<bool> unregisterValueChanged(devio::GattRegistrationId registration) override;
    devio::HostResult<bool> write(const devio::GattCharacteristicRecord& c, const std::vector<std::uint8_t>& value,
                                  devio::GattWriteKind kind) override;
    std::string modalias() override;
    void close() override;
    bool isOpen() const override;

private:
    const std::shared_ptr<SimGattBackend> backend_;
    const std::uint64_t id_;
    const std::string path_;
};

}  // namespace sim
