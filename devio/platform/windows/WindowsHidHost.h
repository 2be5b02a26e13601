#pragma once
// The host's HID devices through SetupAPI (the HID interface class),
// cfgmgr32 (instances and parents) and hid.dll (through the handles), with
// the Bluetooth stack whose notifications its monitors serve and the
// Bluetooth Low Energy GATT client.

#include "devio/platform/HidHost.h"
#include "devio/platform/windows/WindowsBluetoothHost.h"
#include "devio/platform/windows/WindowsGattHost.h"

namespace devio {

class WindowsHidHost : public IHidHost {
public:
    static std::shared_ptr<WindowsHidHost> create();

    HidEnumeration enumerate() override;
    HostResult<std::shared_ptr<IHidHandle>> open(const std::string& path) override;
    std::unique_ptr<IHidMonitor> createMonitor() override;
    HostResult<std::string> instanceFromPath(const std::string& path) override;
    HostResult<std::string> parentInstance(const std::string& instance) override;
    std::string describeOpenError(const std::string& path, HostError error) override;
    std::shared_ptr<IBluetoothHost> bluetooth() override { return bluetooth_; }
    // Its notification window starts with the first watch.
    std::shared_ptr<IGattHost> gattHost() override { return gatt_; }

private:
    const std::shared_ptr<WindowsBluetoothHost> bluetooth_ = std::make_shared<WindowsBluetoothHost>();
    const std::shared_ptr<WindowsGattHost> gatt_ = WindowsGattHost::create();
};

}  // namespace devio
