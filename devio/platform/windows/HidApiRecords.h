#pragma once
// What SetupAPI and hid.dll hand back, turned into the host layer's types.
// Pure functions over the API's structures, so recorded structures test them.

#include <windows.h>
// After windows.h, whose types they use. These headers of the cross
// compiler declare C functions without saying so.
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}

#include <cstddef>
#include <string>
#include <vector>

#include "devio/platform/HidTypes.h"

namespace devio::platform {

class HidApiRecords {
public:
    // The interface path of SP_DEVICE_INTERFACE_DETAIL_DATA_W, as the library
    // keys devices: UTF-8, lower case (the API's paths are case-insensitive).
    static std::string devicePath(const wchar_t* detailPath);
    static HidAttributes attributes(const HIDD_ATTRIBUTES& raw);
    // A top-level collection: HIDP_CAPS and its output value and button caps
    // (only as many as the caps announce are taken).
    static HidCollectionCaps collection(const HIDP_CAPS& caps, const std::vector<HIDP_VALUE_CAPS>& outputValues,
                                        const std::vector<HIDP_BUTTON_CAPS>& outputButtons);
    // HidD_GetProductString's buffer: UTF-16 up to the first NUL, at most
    // bufferBytes long (the device need not terminate it).
    static std::u16string productString(const wchar_t* buffer, std::size_t bufferBytes);
    // A cfgmgr32 result as a Win32 error number (the library's error values).
    static HostError configManagerError(unsigned long configRet);
    // A device instance id (CM_Get_Device_IDW), lower case UTF-8.
    static std::string instanceId(const wchar_t* id);
};

}  // namespace devio::platform
