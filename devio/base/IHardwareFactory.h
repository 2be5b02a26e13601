#pragma once
// What the device manager builds but does not implement: the host's primary
// HID bus, the combiner and pairing filters, protocol devices and receiver
// buses. The facade holds the factory in use; tests install doubles.

#include <cstdint>
#include <memory>
#include <string>

namespace devio {

class IDevice;
class IDeviceManager;
class IHardwareBus;
class IHardwareDevice;

class IHardwareFactory {
public:
    virtual ~IHardwareFactory() = default;

    // The host's primary HID bus, constructed with manager (kept weakly) and
    // initialised. Null on failure, with the reason in the thread's error record.
    virtual std::shared_ptr<IHardwareBus> make_primary_bus(const std::shared_ptr<IDeviceManager>& manager) = 0;

    // A filter over bus that merges the pieces of one physical device.
    virtual std::shared_ptr<IHardwareBus> make_combiner_bus(const std::shared_ptr<IDeviceManager>& manager,
                                                            std::shared_ptr<IHardwareBus> bus) = 0;

    // A filter over bus that follows Bluetooth pairing.
    virtual std::shared_ptr<IHardwareBus> make_pairing_bus(const std::shared_ptr<IDeviceManager>& manager,
                                                           std::shared_ptr<IHardwareBus> bus) = 0;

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
