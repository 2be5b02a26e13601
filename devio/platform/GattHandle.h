#pragma once
/// \file
/// An open GATT service of one peripheral: discovery, notifications, value
/// callbacks and writes. The handle closes by itself when the host removes the
/// service (the peripheral left); every call then fails. Safe from any thread;
/// callbacks come on a thread of the host's Bluetooth stack.

#include <functional>
#include <string>
#include <vector>

#include "devio/Export.h"
#include "devio/platform/GattTypes.h"

namespace devio {

class DEVIO_API IGattHandle {
public:
    using ValueCallback = std::function<void(const GattValueEvent&)>;

    virtual ~IGattHandle() = default;

    virtual const std::string& path() const = 0;

    // Discovery. services() lists the opened service itself.
    virtual HostResult<std::vector<GattServiceRecord>> services() = 0;
    virtual HostResult<std::vector<GattServiceRecord>> includedServices(const GattServiceRecord& service) = 0;
    virtual HostResult<std::vector<GattCharacteristicRecord>> characteristics(const GattServiceRecord& service) = 0;
    virtual HostResult<std::vector<GattDescriptorRecord>> descriptors(const GattCharacteristicRecord& c) = 0;
    virtual HostResult<std::vector<std::uint8_t>> readCharacteristic(const GattCharacteristicRecord& c) = 0;
    virtual HostResult<std::vector<std::uint8_t>> readDescriptor(const GattDescriptorRecord& d) = 0;

    // Switches notifications of the descriptor's characteristic on or off
    // (the host writes the client configuration descriptor).
    virtual HostResult<bool> setNotifications(const GattDescriptorRecord& d, bool enabled) = 0;

    // Value changes of c go to callback until unregistered (or closed). Once
    // unregisterValueChanged() or close() returns the callback is not called
    // again: they wait for a call in progress, unless called from that call.
    virtual HostResult<GattRegistrationId> registerValueChanged(const GattCharacteristicRecord& c,
                                                                ValueCallback callback) = 0;
    virtual HostResult<bool> unregisterValueChanged(GattRegistrationId registration) = 0;

    virtual HostResult<bool> write(const GattCharacteristicRecord& c, const std::vector<std::uint8_t>& value,
                                   GattWriteKind kind) = 0;

    // The peripheral's "usb:vVVVVpPPPPdDDDD" or "bluetooth:v..." text, empty
    // when the host does not know it.
    virtual std::string modalias() = 0;

    // Idempotent; unregisters every callback.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};

}  // namespace devio
