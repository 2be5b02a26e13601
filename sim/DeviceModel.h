#pragma once
// A simulated device: its identity, its HID interfaces and how it answers
// output reports. Models are plain logic; the host calls them under its lock
// and carries out the actions they return.

#include <cstdint>
#include <string>
#include <vector>

#include "devio/platform/HidTypes.h"
#include "sim/DeviceActions.h"

namespace sim {

// One top-level collection and the report ids it carries.
struct SimCollection {
    devio::HidCollectionCaps caps;
    std::vector<std::uint8_t> reportIds;
};

// One USB interface of the device with its collections.
struct SimInterface {
    unsigned number = 0;
    std::vector<SimCollection> collections;
};

enum class DeviceMode { Application, Bootloader, Other };

struct DeviceIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t version = 0;
    std::u16string product;
    DeviceMode mode = DeviceMode::Other;
};

// How a device's nodes reach the host: the kernel's bus number (0x0003 USB,
// 0x0005 Bluetooth) and the device's unique id (a Bluetooth address).
struct DeviceLink {
    std::uint16_t bus = 0x0003;
    std::string uniq;
};

class IDeviceModel {
public:
    virtual ~IDeviceModel() = default;
    virtual DeviceIdentity identity() const = 0;
    virtual std::vector<SimInterface> interfaces() const = 0;
    // report: report id first, padded to the report's declared length.
    virtual void onOutputReport(const std::vector<std::uint8_t>& report, DeviceActions& actions) = 0;
    virtual DeviceLink link() const { return {}; }
};

}  // namespace sim
