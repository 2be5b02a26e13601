#pragma once
// The outermost filter of the bus chain when the host has a Bluetooth stack:
// wraps every hardware device in a PairingDevice that follows its Bluetooth
// pairing and connection, keeps paired devices listed while they are away
// (remembered in "paired.xml" in the persistent data directory), and turns
// Bluetooth events into Connect and PlugUnplug events. Devices that are not
// Bluetooth devices pass through with their own state.
//
// A Bluetooth device is tracked under its Bluetooth path (the address text),
// not under its HID node's path: a host names the node anew at every
// connection, and the file must find the device again after a restart.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/base/Producer.h"
#include "devio/base/Subscriber.h"
#include "devio/hardware/IBluetoothBus.h"
#include "devio/hardware/IHardwareBus.h"
#include "devio/hardware/PairingDevice.h"

namespace devio {

class IBusOwner;

class PairingBus : public IHardwareBus,
                   public Producer<IHardwareBus::PlugUnplug>,
                   public Subscriber<IHardwareBus::PlugUnplug>,
                   public Subscriber<IBluetoothBus::RadioArrivalRemovalExternal>,
                   public std::enable_shared_from_this<PairingBus> {
public:
    static std::shared_ptr<PairingBus> create(std::weak_ptr<IBusOwner> owner, std::shared_ptr<IHardwareBus> inner);
    PairingBus(std::weak_ptr<IBusOwner> owner, std::shared_ptr<IHardwareBus> inner);
    ~PairingBus() override;
    PairingBus(const PairingBus&) = delete;
    PairingBus& operator=(const PairingBus&) = delete;

    std::vector<std::shared_ptr<IHardwareDevice>> devices() override;
    void persistent_data_directory(std::string dir) override;
    void refresh() override;

    // Events of the inner bus (through the run loop).
    void onPlug(std::shared_ptr<IHardwareDevice> device) override;
    void onUnplug(std::shared_ptr<IHardwareDevice> device) override;
    void onPowerChange(bool standBy) override;
    // Radio events of the Bluetooth buses (immediate).
    void onRadioArrival(std::string radio) override;
    void onRadioRemoval(std::string radio) override;

    // For the devices.
    void process_unpair(const std::shared_ptr<PairingDevice>& device);
    void announce_if_visible(const std::shared_ptr<PairingDevice>& device);
    void report_unreported(const char* context);

    std::shared_ptr<IHardwareBus> inner() const { return inner_; }
    std::shared_ptr<IHardwareBus> underlying_bus() override { return inner_; }
    std::string data_cache_path();

protected:
    bool on_subscribe(IHardwareBus::PlugUnplug* subscriber) override;

private:
    using Tracked = std::map<std::string, std::shared_ptr<PairingDevice>>;

    bool subscribe_inner(bool with_radios);
    std::shared_ptr<IBluetoothDevice> find_bluetooth_device(const std::string& path);
    std::string key_for(const std::string& path, const std::shared_ptr<IBluetoothDevice>& bt);
    bool track(const std::shared_ptr<IHardwareDevice>& device, bool from_plug);
    bool detect_and_attach_monitor(const std::shared_ptr<IBluetoothDevice>& bt,
                                   const std::shared_ptr<IHardwareDevice>& device);
    void attach_loose_monitor(const std::shared_ptr<PairingDevice>& device);
    void detach_monitor(const std::shared_ptr<PairingDevice>& device);
    void destroy_monitor(const std::shared_ptr<IHardwareDevice>& device);
    void forget(const std::string& key);
    void write_data();
    void load_file();
    void produce_plug(const std::shared_ptr<IHardwareDevice>& device);
    void produce_unplug(const std::shared_ptr<IHardwareDevice>& device);
    std::shared_ptr<PairingDevice> tracked_for(const std::string& path, std::string* key);
    Tracked tracked_copy();

    const std::weak_ptr<IBusOwner> owner_;
    const std::shared_ptr<IHardwareBus> inner_;
    bool bluetooth_active_ = false;
    bool ble_active_ = false;
    bool ble_monitor_ = false;
    bool use_bletavro_ = false;

    // The manager's thread, the run-loop thread and the Bluetooth bus's
    // thread all reach the maps; recursive because announcing a device
    // asks it back about its state.
    std::recursive_mutex mutex_;
    Tracked tracked_;
    std::map<std::string, std::shared_ptr<IHardwareDevice>> loose_monitors_;
    std::string data_cache_path_;
};

}  // namespace devio
