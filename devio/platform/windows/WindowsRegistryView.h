#pragma once
// The local machine's registry, read only, for the Bluetooth registry walk.

#include "devio/platform/windows/BluetoothRegistryWalk.h"

namespace devio::platform {

class WindowsRegistryView : public IRegistryView {
public:
    std::vector<std::string> subkeys(const std::string& key) override;
    // Strings come back as UTF-8; other types as stored.
    std::optional<std::vector<std::uint8_t>> value(const std::string& key, const std::string& name) override;
};

}  // namespace devio::platform
