/*
 * Builds the host-side buses itself and forwards every protocol-level request to the devices_
 * factory; when that factory is absent, each forwarded call falls back on its own terms.
 */
#include "devio/hardware/HidHostHardwareFactory.h"

#include "devio/base/ThreadError.h"
#include "devio/hardware/CombinerBus.h"
#include "devio/log/xLog.h"

namespace devio {

HidHostHardwareFactory::HidHostHardwareFactory(std::shared_ptr<IHidHost> host,
                                               std::shared_ptr<IHardwareFactory> devices, Win32Bus::Timing timing)
    : host_(std::move(host)), devices_(std::move(devices)), timing_(timing) {}

std::shared_ptr<IHardwareBus> HidHostHardwareFactory::make_primary_bus(const std::shared_ptr<IDeviceManager>& manager) {
    // A missing host is reported as BusUnavailable in the thread's error record, with a null bus.
    if (!host_) {
        set_thread_error(BusUnavailable);
        return nullptr;
    }
    return Win32Bus::create(manager, host_, timing_);
}

std::shared_ptr<IHardwareBus> HidHostHardwareFactory::make_combiner_bus(const std::shared_ptr<IDeviceManager>& manager,
                                                                        std::shared_ptr<IHardwareBus> bus) {
    return CombinerBus::create(manager, std::move(bus));
}

std::shared_ptr<IHardwareBus> HidHostHardwareFactory::make_pairing_bus(const std::shared_ptr<IDeviceManager>& manager,
                                                                       std::shared_ptr<IHardwareBus> bus) {
    if (devices_) return devices_->make_pairing_bus(manager, std::move(bus));
    // No error is recorded because a usable bus is still returned; this level 1 log line is the
    // only trace that pairing is not followed.
    xLogPrint("DeviceManager", 1, "devio::HidHostHardwareFactory::make_pairing_bus", "no pairing filter available");
    return bus;
}

std::shared_ptr<IDevice> HidHostHardwareFactory::make_device(const std::shared_ptr<IDeviceManager>& manager,
                                                             std::shared_ptr<IHardwareDevice> hwdev) {
    if (devices_) return devices_->make_device(manager, std::move(hwdev));
    // A null device goes with this error, which callers read from the thread's error record.
    set_thread_error(BusUnavailable);
    return nullptr;
}

std::shared_ptr<IDevice> HidHostHardwareFactory::make_receiver_bus(const std::shared_ptr<IDeviceManager>& manager,
                                                                   std::shared_ptr<IHardwareDevice> hwdev,
                                                                   std::uint8_t link_protocol, unsigned slots) {
    // Same contract as make_device: forwarded unchanged, else null with BusUnavailable.
    if (devices_) return devices_->make_receiver_bus(manager, std::move(hwdev), link_protocol, slots);
    set_thread_error(BusUnavailable);
    return nullptr;
}

void HidHostHardwareFactory::device_persistent_data_directory(const std::shared_ptr<IDevice>& device,
                                                              const std::string& dir) {
    // Without the other factory the directory is dropped with no error and no log.
    if (devices_) devices_->device_persistent_data_directory(device, dir);
}

}  // namespace devio
