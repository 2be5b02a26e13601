#pragma once
// The host's Bluetooth stack on Linux: BlueZ on the system bus. Adapters
// (org.bluez.Adapter1) are the radios, named by their object paths; paired
// devices (org.bluez.Device1) are followed through the object manager's
// InterfacesAdded/InterfacesRemoved and their PropertiesChanged (Connected,
// Paired). BlueZ's name changing owner is followed too: when it stops, its
// radios leave; when it starts (again, or after us), they are found. A hidraw node belongs to a device when its HID uevent says bus
// 0005 with the device's address in HID_UNIQ (HID_PHYS: the adapter's).
// logind's PrepareForSleep(false) is the resume from sleep.
//
// The connection is served by the HID monitor's poll loop (IPollSource):
// D-Bus traffic only happens on that thread; queries from other threads read
// the state it keeps.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devio/platform/BluetoothHost.h"
#include "devio/platform/linux/DbusConnection.h"
#include "devio/platform/linux/IPollSource.h"

namespace devio {

class BluezBluetoothHost : public IBluetoothHost, public IPollSource {
public:
    using Connector = std::function<std::unique_ptr<DbusConnection>(std::string& error)>;
    // The HID uevent text of the device above a hidraw path, if any.
    using UeventReader = std::function<std::optional<std::string>(const std::string& path)>;

    BluezBluetoothHost(Connector connector, UeventReader uevent);

    // IBluetoothHost.
    HostResult<bool> start(std::weak_ptr<IBluetoothHostListener> listener, std::string& problem) override;
    void stop() override;
    std::vector<std::string> radios() override;
    HostResult<BluetoothDeviceInfo> deviceInfo(const std::string& radio, BluetoothAddress address) override;
    std::optional<BluetoothHidLink> deviceForHidPath(const std::string& path) override;

    // IPollSource.
    void open() override;
    void close() override;
    int fd() override;
    short events() override;
    int timeoutMs() override;
    void process(std::vector<HidMonitorEvent>& out) override;

    // "AA:BB:CC:DD:EE:FF" (either case).
    static std::optional<BluetoothAddress> parseAddress(const std::string& text);

private:
    struct Device {
        BluetoothAddress address = 0;
        std::string adapter;
        std::string name;
        bool connected = false;
        bool paired = false;
        bool lowEnergy = false;
    };
    using Notice = std::function<void(IBluetoothHostListener&)>;

    void load_locked();
    void on_interfaces_added(sd_bus_message* m);
    void on_interfaces_removed(sd_bus_message* m);
    void on_properties_changed(sd_bus_message* m);
    void on_prepare_for_sleep(sd_bus_message* m);
    void on_name_owner_changed(sd_bus_message* m);
    // BlueZ is gone: its radios leave and its connected devices disconnect
    // (their pairings stay; BlueZ keeps them).
    void drop_stack_locked(const std::string& reason);
    // Whether BlueZ still has the adapter, asked after what it sent so far.
    bool adapter_remains_locked(const std::string& adapter);
    void add_interfaces_locked(const std::string& path, sd_bus_message* m);
    void update_device_locked(const std::string& path, Device& device, sd_bus_message* m, bool announce);
    void flush_notices();

    const Connector connector_;
    const UeventReader uevent_;

    std::mutex mutex_;
    std::unique_ptr<DbusConnection> connection_;
    std::string problem_ = "not started";
    std::weak_ptr<IBluetoothHostListener> listener_;
    std::map<std::string, std::string> adapters_;  // path -> address
    std::map<std::string, Device> devices_;        // path -> device
    std::vector<Notice> notices_;                  // to tell once the lock is free
    std::vector<HidMonitorEvent>* out_ = nullptr;  // while process() runs
};

}  // namespace devio
