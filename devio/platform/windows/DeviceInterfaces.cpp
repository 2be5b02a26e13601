/*
 * Lists the present interfaces of one interface class through SetupAPI and walks the device tree
 * through cfgmgr32. present enumerates a class's interfaces by index and asks interfaceDetail for
 * each one's path and device node. instanceFromPath opens one interface by path in an empty set
 * and turns its node into an id with deviceId. parentInstance locates a node by id and asks for
 * its parent. DeviceInfoSet owns each info set, so every return path destroys it.
 */
#include "devio/platform/windows/DeviceInterfaces.h"

// After windows.h:
#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstdint>

#include "devio/platform/WideText.h"
#include "devio/platform/windows/HidApiRecords.h"

namespace devio::platform {

namespace {

// Owns an HDEVINFO and destroys it when it goes out of scope; copying is deleted so the list is
// destroyed once. INVALID_HANDLE_VALUE, which the SetupAPI creation calls return on failure, marks
// an empty holder.
class DeviceInfoSet {
public:
    explicit DeviceInfoSet(HDEVINFO set) : set_(set) {}
    ~DeviceInfoSet() {
        if (valid()) ::SetupDiDestroyDeviceInfoList(set_);
    }
    DeviceInfoSet(const DeviceInfoSet&) = delete;
    DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
    bool valid() const { return set_ != INVALID_HANDLE_VALUE; }
    HDEVINFO get() const { return set_; }

private:
    HDEVINFO set_;
};

// The interface's path and its device node; false when the call fails.
bool interfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data, DeviceInterface& out) {
    // The first call passes no buffer and only reports the needed size; its expected failure is
    // ignored. A size below the fixed header means the interface cannot be described.
    DWORD size = 0;
    ::SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return false;
    std::vector<std::uint8_t> buffer(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    // cbSize must be the fixed structure's size, not the buffer's; the path runs on past the
    // structure inside the larger buffer.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!::SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, &device)) return false;
    out.path = HidApiRecords::devicePath(detail->DevicePath);
    out.instance = device.DevInst;
    return true;
}

HostResult<std::string> deviceId(DEVINST node) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    // The buffer keeps one extra zeroed unit past the length passed in, so the id stays
    // terminated.
    const CONFIGRET status = ::CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0);
    if (status != CR_SUCCESS) return HostResult<std::string>::failure(HidApiRecords::configManagerError(status));
    return HostResult<std::string>::success(HidApiRecords::instanceId(id));
}

}  // namespace

DeviceInterfaceList DeviceInterfaces::present(const GUID& interfaceClass, const std::wstring* instance) {
    DeviceInterfaceList list;
    const DeviceInfoSet set(::SetupDiGetClassDevsW(&interfaceClass, instance ? instance->c_str() : nullptr, nullptr,
                                                   DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.valid()) {
        list.ok = false;
        list.error = ::GetLastError();
        list.failedCall = "SetupDiGetClassDevs";
        return list;
    }
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    // Enumeration runs by index until the call fails. An interface whose detail cannot be read,
    // such as one that left meanwhile, is skipped and the loop goes on.
    for (DWORD index = 0; ::SetupDiEnumDeviceInterfaces(set.get(), nullptr, &interfaceClass, index, &data); ++index) {
        DeviceInterface item;
        if (interfaceDetail(set.get(), data, item)) list.interfaces.push_back(std::move(item));
    }
    // The failing enumeration call sets the last error. ERROR_NO_MORE_ITEMS is the normal end of
    // the list; any other error marks the list failed but keeps the interfaces gathered so far.
    const DWORD error = ::GetLastError();
    if (error != ERROR_NO_MORE_ITEMS && error != ERROR_SUCCESS) {
        list.ok = false;
        list.error = error;
        list.failedCall = "SetupDiEnumDeviceInterfaces";
    }
    return list;
}

HostResult<std::string> DeviceInterfaces::instanceFromPath(const std::string& path) {
    const DeviceInfoSet set(::SetupDiCreateDeviceInfoList(nullptr, nullptr));
    if (!set.valid()) return HostResult<std::string>::failure(::GetLastError());
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    const std::wstring wide = WideText::fromUtf8(path);
    if (!::SetupDiOpenDeviceInterfaceW(set.get(), wide.c_str(), 0, &data)) {
        return HostResult<std::string>::failure(::GetLastError());
    }
    DeviceInterface detail;
    if (!interfaceDetail(set.get(), data, detail)) return HostResult<std::string>::failure(::GetLastError());
    return deviceId(detail.instance);
}

HostResult<std::string> DeviceInterfaces::parentInstance(const std::string& instance) {
    std::wstring wide = WideText::fromUtf8(instance);
    DEVINST node = 0;
    CONFIGRET status = ::CM_Locate_DevNodeW(&node, wide.data(), CM_LOCATE_DEVNODE_NORMAL);
    DEVINST parent = 0;
    if (status == CR_SUCCESS) status = ::CM_Get_Parent(&parent, node, 0);
    if (status != CR_SUCCESS) return HostResult<std::string>::failure(HidApiRecords::configManagerError(status));
    return deviceId(parent);
}

}  // namespace devio::platform
