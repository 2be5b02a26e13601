#pragma once
// The HID host of a Linux system: hidraw nodes found and followed through
// udev, opened through their device nodes. A node's path is its sysfs path
// in lower case (see HidrawPath.h).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "devio/platform/HidHost.h"
#include "devio/platform/linux/BluezBluetoothHost.h"
#include "devio/platform/linux/IUdevApi.h"

namespace devio {

class LinuxHidHost : public IHidHost {
public:
    // The file udevd creates while it runs.
    static constexpr const char* kUdevControl = "/run/udev/control";
    // The rule that gives the logged-in user the maker's nodes.
    static constexpr const char* kUdevRuleName = "70-r88vanta.rules";

    // Open errors on nodes of hintVendorId get the hint to install the udev rule.
    LinuxHidHost(std::shared_ptr<IUdevApi> udev, std::uint16_t hintVendorId, std::string udevControl = kUdevControl);
    // Over the system's libudev.
    static std::shared_ptr<LinuxHidHost> create(std::uint16_t hintVendorId);

    HidEnumeration enumerate() override;
    HostResult<std::shared_ptr<IHidHandle>> open(const std::string& path) override;
    std::unique_ptr<IHidMonitor> createMonitor() override;
    HostResult<std::string> instanceFromPath(const std::string& path) override;
    HostResult<std::string> parentInstance(const std::string& instance) override;
    std::string describeOpenError(const std::string& path, HostError error) override;
    // From the HID_ID udev keeps for the node.
    std::optional<HidAttributes> idsWithoutOpening(const std::string& path) override;
    // BlueZ on the system bus, reached on the first call; null without it.
    std::shared_ptr<IGattHost> gattHost() override;
    std::shared_ptr<IBluetoothHost> bluetooth() override { return bluetooth_; }

    // Gives the host a Bluetooth stack whose connection its monitor serves
    // (create() gives it BlueZ on the system bus).
    void setBluetooth(std::shared_ptr<BluezBluetoothHost> bluetooth) { bluetooth_ = std::move(bluetooth); }
    // The HID uevent text above a node, when the node is still there.
    std::optional<std::string> hidUevent(const std::string& path);

    // "udev" when udevd runs, else "kernel" (udevd would never forward).
    std::string monitorSource() const;

private:
    // The node behind a path when it is still the same device instance.
    HostResult<UdevHidrawInfo> current(const std::string& path);

    const std::shared_ptr<IUdevApi> udev_;
    const std::uint16_t hintVendorId_;
    const std::string udevControl_;
    std::once_flag gattOnce_;
    std::shared_ptr<IGattHost> gatt_;
    std::shared_ptr<BluezBluetoothHost> bluetooth_;
};

}  // namespace devio
