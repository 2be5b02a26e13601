#pragma once
// The secondary bus of the maker's GATT service: lists the services the host
// presents under kGattInterfaceGuid and turns their arrivals and removals,
// which the HID bus's thread hands over, into PlugUnplug events. The HID bus
// creates and owns it. Keep it in a shared pointer.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/base/Producer.h"
#include "devio/hardware/IHardwareSecondaryBus.h"
#include "devio/platform/GattHost.h"

namespace devio {

class GattDevice;
class Win32Bus;

class GattBus : public IHardwareSecondaryBus,
                public Producer<IHardwareBus::PlugUnplug>,
                public std::enable_shared_from_this<GattBus> {
public:
    explicit GattBus(std::weak_ptr<Win32Bus> bus);
    ~GattBus() override;
    GattBus(const GattBus&) = delete;
    GattBus& operator=(const GattBus&) = delete;

    std::vector<std::shared_ptr<IHardwareDevice>> devices() override;
    void process_wm_devicechange(unsigned event, const DeviceChangeHeader* header) override;

    // For GattDevice: whether the path is still listed (if not, onUnplug
    // was produced for it), and the unplug of a path that left.
    bool verify_device_exists(std::string path);
    void read_failed_with_disconnect_error(std::string path);

    // Starts the HID bus and watches the host's services; false with the
    // thread's error record set when the HID bus is unavailable.
    bool lazyStart();

protected:
    bool on_subscribe(IHardwareBus::PlugUnplug* subscriber) override;

private:
    std::shared_ptr<IGattHost> start_host();
    void register_interface_watch(const std::shared_ptr<IGattHost>& system);
    static void on_service_change(const std::weak_ptr<Win32Bus>& hid_bus, const GattServiceChange& change);
    std::vector<std::string> find_interfaces();
    std::shared_ptr<GattDevice> fresh_device(const std::string& path);
    void produce_unplug(const std::string& path, const char* text);

    const std::weak_ptr<Win32Bus> hid_bus_;
    std::mutex start_mutex_;
    bool started_ = false;
    std::shared_ptr<IGattHost> system_;
    GattRegistrationId interface_notification_ = 0;
};

}  // namespace devio
