/*
 * Builds the library's protocol devices, handing every one a copy of the timing given at
 * construction. make_device wraps a hardware device in a Device; make_receiver_bus creates a
 * VarnelBus that also takes the link protocol and slot count. device_persistent_data_directory
 * reaches only devices that are a Device.
 */
#include "devio/protocol/ProtocolDeviceFactory.h"

#include "devio/protocol/Device.h"
#include "devio/protocol/VarnelBus.h"

namespace devio {

ProtocolDeviceFactory::ProtocolDeviceFactory(DeviceTiming timing) : timing_(timing) {}

std::shared_ptr<IDevice> ProtocolDeviceFactory::make_device(const std::shared_ptr<IDeviceManager>& manager,
                                                            std::shared_ptr<IHardwareDevice> hwdev) {
    return std::make_shared<Device>(manager, std::move(hwdev), timing_);
}

std::shared_ptr<IDevice> ProtocolDeviceFactory::make_receiver_bus(const std::shared_ptr<IDeviceManager>& manager,
                                                                  std::shared_ptr<IHardwareDevice> hwdev,
                                                                  std::uint8_t link_protocol, unsigned slots) {
    return std::make_shared<VarnelBus>(manager, std::move(hwdev), link_protocol, slots, timing_);
}

void ProtocolDeviceFactory::device_persistent_data_directory(const std::shared_ptr<IDevice>& device,
                                                             const std::string& dir) {
    // Other IDevice types fail the cast and the directory is ignored without any error.
    if (auto protocol = std::dynamic_pointer_cast<Device>(device)) protocol->persistent_data_directory(dir);
}

}  // namespace devio
