#pragma once
// An open service of a RecordingGattHost: passes every call on and records
// the service's facts (once each), notification switches, every value
// written and notified, and the close.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "devio/platform/GattHandle.h"
#include "devio/platform/HidTraceWriter.h"

namespace devio {

class RecordingGattHandle : public IGattHandle {
public:
    // tracePath: the service's path as the trace writes it.
    RecordingGattHandle(std::shared_ptr<IGattHandle> handle, std::shared_ptr<HidTraceWriter> writer, std::uint64_t id,
                        std::string tracePath);

    const std::string& path() const override { return handle_->path(); }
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
    bool isOpen() const override { return handle_->isOpen(); }

private:
    // The registrations of this handle by characteristic: a value reaches
    // each of them and is recorded by the oldest one only.
    struct Listeners {
        std::mutex mutex;
        std::map<std::uint64_t, std::string> characteristicOf;  // by our own number
        std::map<GattRegistrationId, std::uint64_t> numberOf;
        std::uint64_t next = 0;
        bool records(std::uint64_t number);
    };

    HostResult<std::vector<std::uint8_t>> recordRead(const std::string& id, HostResult<std::vector<std::uint8_t>> result);

    const std::shared_ptr<IGattHandle> handle_;
    const std::shared_ptr<HidTraceWriter> writer_;
    const std::string name_;  // "g<id>"
    const std::string tracePath_;
    const std::shared_ptr<Listeners> listeners_;
    std::atomic<bool> closed_{false};
};

}  // namespace devio
