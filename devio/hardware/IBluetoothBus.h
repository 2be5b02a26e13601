#pragma once
/// \file
/// The host's classic Bluetooth stack as the pairing layer sees it.

#include <memory>
#include <string>

#include "devio/Export.h"
#include "devio/hardware/DeviceChangeHeader.h"

namespace devio {

class IBluetoothDevice;

class DEVIO_API IBluetoothBus {
public:
    // Internal and external radio events carry the same handlers.
    class RadioArrivalRemovalInternal {
    public:
        virtual void onRadioArrival(std::string /*radio*/) {}
        virtual void onRadioRemoval(std::string /*radio*/) {}
        virtual ~RadioArrivalRemovalInternal() = default;
    };

    class RadioArrivalRemovalExternal {
    public:
        virtual void onRadioArrival(std::string /*radio*/) {}
        virtual void onRadioRemoval(std::string /*radio*/) {}
        virtual ~RadioArrivalRemovalExternal() = default;
    };

    virtual ~IBluetoothBus() = default;

    // The Bluetooth device the HID device on this path belongs to, or null.
    virtual std::shared_ptr<IBluetoothDevice> device_paired_on_path(std::string path) = 0;
    // One device-change message of the primary bus; header may be null.
    virtual void process_wm_devicechange(unsigned /*event*/, const DeviceChangeHeader* /*header*/) {}
};

}  // namespace devio
