#pragma once
// Which Bluetooth device a HID path belongs to, from the device registry:
// under "SYSTEM\CurrentControlSet\Enum\BTHENUM" (classic) and
// "...\BTHLEDevice" (Low Energy), a model key whose name occurs in the path,
// then one of its instance keys whose name, or whose "ParentIDPrefix", occurs
// in the path; the device's address is that instance's
// "Device Parameters\BluetoothAddress", or for a Low Energy model named
// after its address, the name's last twelve digits. Paths are lower case.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devio/platform/BluetoothHost.h"

namespace devio::platform {

// The registry as the walk reads it: key paths below the local machine's
// hive, separated by backslashes.
class IRegistryView {
public:
    virtual ~IRegistryView() = default;
    // The names of the subkeys; empty when the key cannot be opened.
    virtual std::vector<std::string> subkeys(const std::string& key) = 0;
    // A value's bytes as stored (a string without its terminating NUL).
    virtual std::optional<std::vector<std::uint8_t>> value(const std::string& key, const std::string& name) = 0;
};

class BluetoothRegistryWalk {
public:
    static constexpr const char* kClassicRoot = "SYSTEM\\CurrentControlSet\\Enum\\BTHENUM";
    static constexpr const char* kLowEnergyRoot = "SYSTEM\\CurrentControlSet\\Enum\\BTHLEDevice";

    // Classic first, then Low Energy; nothing when neither holds the path.
    static std::optional<BluetoothHidLink> deviceForPath(IRegistryView& registry, const std::string& path);

private:
    static std::optional<BluetoothAddress> walk(IRegistryView& registry, const std::string& root,
                                                const std::string& path);
    static bool instanceMatches(IRegistryView& registry, const std::string& key, const std::string& instance,
                                const std::string& path);
};

}  // namespace devio::platform
