#pragma once
/// \file
/// What the device manager makes of an accepted hardware device: a protocol
/// device, or for a receiver a bus of its paired devices. Tests install doubles.

#include <cstdint>
#include <memory>
#include <string>

#include "devio/Export.h"

namespace devio {

class IDevice;
class IDeviceManager;
class IHardwareDevice;

class DEVIO_API IDeviceFactory {
public:
    virtual ~IDeviceFactory() = default;

    // A protocol device over hwdev, not yet initialised.
    virtual std::shared_ptr<IDevice> make_device(const std::shared_ptr<IDeviceManager>& manager,
                                                 std::shared_ptr<IHardwareDevice> hwdev) = 0;

    // A receiver seen as a bus of its paired devices: the result is a protocol
    // device that is also an IHardwareBus. Not yet initialised.
    virtual std::shared_ptr<IDevice> make_receiver_bus(const std::shared_ptr<IDeviceManager>& manager,
                                                       std::shared_ptr<IHardwareDevice> hwdev,
                                                       std::uint8_t link_protocol, unsigned slots) = 0;

    // Hands dir to a protocol device made by this factory (it keeps its reply
    // cache there); devices of other kinds are left alone.
    virtual void device_persistent_data_directory(const std::shared_ptr<IDevice>& device,
                                                  const std::string& dir) = 0;
};

}  // namespace devio
