#pragma once
// The device interfaces of a class through SetupAPI, with their paths as the
// library keys them (UTF-8, lower case), and the device tree above them
// through cfgmgr32.

#include <windows.h>

#include <string>
#include <vector>

#include "devio/platform/HidTypes.h"

namespace devio::platform {

struct DeviceInterface {
    std::string path;
    DWORD instance = 0;  // the device node
};

struct DeviceInterfaceList {
    bool ok = true;
    DWORD error = 0;
    const char* failedCall = "";  // the SetupAPI call that failed, for the log
    std::vector<DeviceInterface> interfaces;
};

class DeviceInterfaces {
public:
    // instance: only the interfaces of this device instance id (null: all).
    // An interface that leaves while listed is left out; failure of the
    // listing itself gives the host error.
    static DeviceInterfaceList present(const GUID& interfaceClass, const std::wstring* instance = nullptr);

    // The device instance id behind an interface path, and an instance's
    // parent (lower case UTF-8); failure gives the host error.
    static HostResult<std::string> instanceFromPath(const std::string& path);
    static HostResult<std::string> parentInstance(const std::string& instance);
};

}  // namespace devio::platform
