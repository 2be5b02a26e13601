#pragma once
/// \file
/// The host's Bluetooth stack as the hardware layer needs it: which radios
/// exist, what the stack knows of a paired device on a radio, which Bluetooth
/// device a HID node belongs to, and notifications of radios coming and going
/// and of devices connecting, disconnecting and losing their pairing.
/// No operating-system types; a radio is named by the host's path for it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devio/Export.h"
#include "devio/platform/HidTypes.h"

namespace devio {

// Bluetooth address: 48 bits, the least significant byte first on the air.
using BluetoothAddress = std::uint64_t;

// What the stack says of one device on one radio.
struct BluetoothDeviceInfo {
    bool connected = false;
    bool paired = false;  // remembered by the stack (bonded)
    bool lowEnergy = false;
    std::string name;
};

// The Bluetooth device behind a HID node.
struct BluetoothHidLink {
    BluetoothAddress address = 0;
    bool lowEnergy = false;
    std::string radio;  // the radio it came through, empty when not known
};

// Called on the thread that serves the stack's notifications (the HID bus's
// thread). Must not block for long.
class DEVIO_API IBluetoothHostListener {
public:
    virtual ~IBluetoothHostListener() = default;
    virtual void onRadioArrival(const std::string& radio) = 0;
    virtual void onRadioRemoval(const std::string& radio) = 0;
    virtual void onDeviceConnected(const std::string& radio, BluetoothAddress address, bool lowEnergy) = 0;
    virtual void onDeviceDisconnected(const std::string& radio, BluetoothAddress address) = 0;
    virtual void onDeviceUnpaired(const std::string& radio, BluetoothAddress address) = 0;
};

class DEVIO_API IBluetoothHost {
public:
    virtual ~IBluetoothHost() = default;

    // Sends notifications to listener from now on. Failure (the host error,
    // with a text for the log in problem) when there is no Bluetooth stack;
    // the queries then find nothing. May be called again after a failure.
    virtual HostResult<bool> start(std::weak_ptr<IBluetoothHostListener> listener, std::string& problem) = 0;
    // No notification is sent once this returns.
    virtual void stop() = 0;

    // The radios present now.
    virtual std::vector<std::string> radios() = 0;
    // What the radio knows of the device; failure when the radio is not
    // there or the stack did not answer.
    virtual HostResult<BluetoothDeviceInfo> deviceInfo(const std::string& radio, BluetoothAddress address) = 0;
    // The Bluetooth device a HID node (a path of the HID host) belongs to;
    // nothing for a node that does not come over Bluetooth.
    virtual std::optional<BluetoothHidLink> deviceForHidPath(const std::string& path) = 0;
};

}  // namespace devio
