#pragma once
// The device manager's hardware factory for a HID host: the primary bus is a
// Win32Bus over the given host and the combiner is a CombinerBus. Protocol
// devices, receiver buses and the pairing filter come from another factory
// (the protocol layer's); without one none are made.

#include <memory>

#include "devio/base/IHardwareFactory.h"
#include "devio/hardware/Win32Bus.h"
#include "devio/platform/HidHost.h"

namespace devio {

class HidHostHardwareFactory : public IHardwareFactory {
public:
    HidHostHardwareFactory(std::shared_ptr<IHidHost> host, std::shared_ptr<IHardwareFactory> devices,
                           Win32Bus::Timing timing = {});

    std::shared_ptr<IHardwareBus> make_primary_bus(const std::shared_ptr<IDeviceManager>& manager) override;
    std::shared_ptr<IHardwareBus> make_combiner_bus(const std::shared_ptr<IDeviceManager>& manager,
                                                    std::shared_ptr<IHardwareBus> bus) override;
    // The pairing filter is the other factory's; without one the bus is used
    // unfiltered (a wired device passes that filter unchanged anyway).
    std::shared_ptr<IHardwareBus> make_pairing_bus(const std::shared_ptr<IDeviceManager>& manager,
                                                   std::shared_ptr<IHardwareBus> bus) override;
    std::shared_ptr<IDevice> make_device(const std::shared_ptr<IDeviceManager>& manager,
                                         std::shared_ptr<IHardwareDevice> hwdev) override;
    std::shared_ptr<IDevice> make_receiver_bus(const std::shared_ptr<IDeviceManager>& manager,
                                               std::shared_ptr<IHardwareDevice> hwdev, std::uint8_t link_protocol,
                                               unsigned slots) override;
    void device_persistent_data_directory(const std::shared_ptr<IDevice>& device, const std::string& dir) override;

private:
    const std::shared_ptr<IHidHost> host_;
    const std::shared_ptr<IHardwareFactory> devices_;
    const Win32Bus::Timing timing_;
};

}  // namespace devio
