#pragma once
// The host's HID devices through SetupAPI (the HID interface class),
// cfgmgr32 (instances and parents) and hid.dll (through the handles).

#include "devio/platform/HidHost.h"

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
};

}  // namespace devio
