#pragma once
// Follows the host's Bluetooth stack for the pairing filter: which Bluetooth
// device a HID node belongs to, whether a device is connected, on which
// radio, still paired, and its name; which radios exist. Turns the stack's
// notifications into radio events and per-device connection events. Made
// by the HID bus in init(); it has no thread of its own: the stack's
// notifications arrive on the HID bus's thread.
// The name is a role (the host's Bluetooth stack), whatever host runs it.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "devio/base/Producer.h"
#include "devio/base/Subscriber.h"
#include "devio/hardware/BluetoothMicrosoftDevice.h"
#include "devio/hardware/IBluetoothBus.h"
#include "devio/platform/BluetoothHost.h"

namespace devio {

class IBusOwner;
class Win32Bus;

class BluetoothMicrosoftBus : public IBluetoothBus,
                              public Producer<IBluetoothBus::RadioArrivalRemovalInternal>,
                              public Producer<IBluetoothBus::RadioArrivalRemovalExternal>,
                              public Subscriber<IBluetoothBus::RadioArrivalRemovalInternal>,
                              public std::enable_shared_from_this<BluetoothMicrosoftBus> {
public:
    // active: classic Bluetooth or Low Energy is switched on in the configuration.
    BluetoothMicrosoftBus(std::weak_ptr<Win32Bus> bus, bool active, std::shared_ptr<IBluetoothHost> host,
                          std::weak_ptr<IBusOwner> owner);
    ~BluetoothMicrosoftBus() override;
    BluetoothMicrosoftBus(const BluetoothMicrosoftBus&) = delete;
    BluetoothMicrosoftBus& operator=(const BluetoothMicrosoftBus&) = delete;

    // A HID path, or a device's address text (how the pairing filter
    // remembers a device whose node is gone).
    std::shared_ptr<IBluetoothDevice> device_paired_on_path(std::string path) override;

    // Internal radio events (through the run loop).
    void onRadioArrival(std::string radio) override;
    void onRadioRemoval(std::string radio) override;

    // For the devices.
    bool lazy_start();
    bool get_connect_state_via_bgdi(std::uint64_t address, int bus_type, bool* connected, std::string* radio,
                                    std::string* name);
    bool verify_pairing_via_bgdi(std::uint64_t address, std::string& radio, int bus_type);
    bool radio_known(const std::string& radio);
    std::string find_radio_via_pnp(const std::string& path);

    std::shared_ptr<BluetoothMicrosoftDevice> find_device(std::uint64_t address);

    // "0011:22:334455": the six bytes from the most significant down.
    static std::string address_text(std::uint64_t address);
    static std::optional<std::uint64_t> parse_address_text(const std::string& text);

private:
    class HostEvents;
    friend class HostEvents;

    void stop();
    void find_radios();
    std::shared_ptr<BluetoothMicrosoftDevice> device_for_address(std::uint64_t address, int bus_type);
    std::shared_ptr<BluetoothMicrosoftDevice> lookup_path(const std::string& path);
    void report(const char* context);
    std::set<std::string> radios_copy();
    // From the host, on the thread that serves it.
    void host_radio(const std::string& radio, bool arrived);
    void host_connected(const std::string& radio, std::uint64_t address, bool low_energy);
    void host_disconnected(const std::string& radio, std::uint64_t address);
    void host_unpaired(const std::string& radio, std::uint64_t address);

    const std::weak_ptr<Win32Bus> hid_;
    const bool active_;
    const std::shared_ptr<IBluetoothHost> host_;
    const std::weak_ptr<IBusOwner> owner_;
    std::shared_ptr<HostEvents> events_;

    // Recursive: announcing the radios found at the start may query devices.
    std::recursive_mutex start_mutex_;
    std::atomic<bool> started_{false};

    std::mutex radio_mutex_;
    std::set<std::string> radios_;

    std::mutex path_mutex_;
    std::map<std::string, std::shared_ptr<BluetoothMicrosoftDevice>> path_cache_;

    std::mutex devices_mutex_;
    std::map<std::uint64_t, std::shared_ptr<BluetoothMicrosoftDevice>> devices_;
};

}  // namespace devio
