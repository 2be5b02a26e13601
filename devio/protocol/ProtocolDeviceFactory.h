#pragma once
// The library's protocol devices: a Device per accepted hardware device, a
// VarnelBus per receiver.

#include <memory>

#include "devio/protocol/DeviceTiming.h"
#include "devio/protocol/IDeviceFactory.h"

namespace devio {

class ProtocolDeviceFactory : public IDeviceFactory {
public:
    explicit ProtocolDeviceFactory(DeviceTiming timing = {});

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
