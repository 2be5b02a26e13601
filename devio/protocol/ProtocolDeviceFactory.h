#pragma once
// The protocol layer's part of the device manager's factory: a Device per
// accepted hardware device, a VarnelBus per receiver. Buses come from the hardware factory that
// delegates to this one (HidHostHardwareFactory).

#include <memory>

#include "devio/base/IHardwareFactory.h"
#include "devio/protocol/DeviceTiming.h"

namespace devio {

class ProtocolDeviceFactory : public IHardwareFactory {
public:
    explicit ProtocolDeviceFactory(DeviceTiming timing = {});

    // Buses are not made here (error BusUnavailable).
    std::shared_ptr<IHardwareBus> make_primary_bus(const std::shared_ptr<IDeviceManager>& manager) override;
    std::shared_ptr<IHardwareBus> make_combiner_bus(const std::shared_ptr<IDeviceManager>& manager,
                                                    std::shared_ptr<IHardwareBus> bus) override;
    // No pairing filter exists in this build: the bus is used as it is (a
    // wired device passes that filter unchanged).
    std::shared_ptr<IHardwareBus> make_pairing_bus(const std::shared_ptr<IDeviceManager>& manager,
                                                   std::shared_ptr<IHardwareBus> bus) override;
    std::shared_ptr<IDevice> make_device(const std::shared_ptr<IDeviceManager>& manager,
                                         std::shared_ptr<IHardwareDevice> hwdev) override;
    // A VarnelBus: the receiver's protocol device and the bus of its paired devices.
    std::shared_ptr<IDevice> make_receiver_bus(const std::shared_ptr<IDeviceManager>& manager,
                                               std::shared_ptr<IHardwareDevice> hwdev, std::uint8_t link_protocol,
                                               unsigned slots) override;
    void device_persistent_data_directory(const std::shared_ptr<IDevice>& device, const std::string& dir) override;

    const DeviceTiming& timing() const { return timing_; }

private:
    const DeviceTiming timing_;
};

}  // namespace devio
