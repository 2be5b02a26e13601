/*
 * Declares the replayed GATT service handle: a backend, an id the backend issued and the service
 * path. Open state, registrations and values live in the backend under that id, so this object
 * carries no state of its own beyond them.
 */
#pragma once
// An open service of the replayed GATT client: its facts as recorded, its
// writes matched against the recording, its values as the replay releases
// them.

#include <memory>
#include <string>

#include "devio/platform/GattHandle.h"
#include "sim/ReplayBackend.h"

namespace sim {

class ReplayGattHandle : public devio::IGattHandle {
public:
    // id must come from the GATT backend's open, since every call passes it back there.
    ReplayGattHandle(std::shared_ptr<ReplayBackend> backend, std::uint64_t id, std::string path);
    ~ReplayGattHandle() override;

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
    // Closing only marks the handle closed; the backend forgets the id only when the object is
    // destroyed.
    void close() override { backend_->gatt().close(id_); }
    // Asks the backend each time, so a close made through another route shows here too.
    bool isOpen() const override { return backend_->gatt().isOpen(id_); }

private:
    // The recorded facts of this service; null when the recording has none.
    const devio::HidTraceGattService* facts() const;

    const std::shared_ptr<ReplayBackend> backend_;
    const std::uint64_t id_;
    const std::string path_;
};

}  // namespace sim
