#include "devio/platform/windows/WindowsHidHost.h"

#include <windows.h>
// After windows.h:
#include <cfgmgr32.h>
#include <setupapi.h>

#include <vector>

#include "devio/platform/windows/HidApiRecords.h"
#include "devio/platform/windows/UniqueHandle.h"
#include "devio/platform/WideText.h"
#include "devio/platform/windows/WindowsHidHandle.h"
#include "devio/platform/windows/WindowsHidMonitor.h"

namespace devio {

namespace {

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
bool interfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data, std::wstring& path, SP_DEVINFO_DATA& device) {
    DWORD size = 0;
    ::SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return false;
    std::vector<std::uint8_t> buffer(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    device = SP_DEVINFO_DATA{};
    device.cbSize = sizeof device;
    if (!::SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, &device)) return false;
    path = detail->DevicePath;
    return true;
}

HostResult<std::string> deviceId(DEVINST node) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    const CONFIGRET status = ::CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0);
    if (status != CR_SUCCESS) return HostResult<std::string>::failure(platform::HidApiRecords::configManagerError(status));
    return HostResult<std::string>::success(platform::HidApiRecords::instanceId(id));
}

GUID hidClass() {
    GUID guid;
    ::HidD_GetHidGuid(&guid);
    return guid;
}

}  // namespace

std::shared_ptr<WindowsHidHost> WindowsHidHost::create() { return std::make_shared<WindowsHidHost>(); }

HidEnumeration WindowsHidHost::enumerate() {
    HidEnumeration e;
    const GUID guid = hidClass();
    const DeviceInfoSet set(::SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.valid()) {
        e.ok = false;
        e.error = ::GetLastError();
        e.failedCall = "SetupDiGetClassDevs";
        return e;
    }
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD index = 0; ::SetupDiEnumDeviceInterfaces(set.get(), nullptr, &guid, index, &data); ++index) {
        std::wstring path;
        SP_DEVINFO_DATA device{};
        // An interface that left between the two calls is simply not listed.
        if (!interfaceDetail(set.get(), data, path, device)) continue;
        e.nodes.push_back({platform::HidApiRecords::devicePath(path.c_str()), device.DevInst});
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_NO_MORE_ITEMS && error != ERROR_SUCCESS) {
        e.ok = false;
        e.error = error;
        e.failedCall = "SetupDiEnumDeviceInterfaces";
    }
    return e;
}

HostResult<std::shared_ptr<IHidHandle>> WindowsHidHost::open(const std::string& path) {
    using Result = HostResult<std::shared_ptr<IHidHandle>>;
    const std::wstring wide = platform::WideText::fromUtf8(path);
    platform::UniqueHandle file(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_OVERLAPPED, nullptr));
    if (!file.valid()) return Result::failure(::GetLastError());
    return Result::success(std::make_shared<WindowsHidHandle>(std::move(file), path));
}

std::unique_ptr<IHidMonitor> WindowsHidHost::createMonitor() { return std::make_unique<WindowsHidMonitor>(); }

HostResult<std::string> WindowsHidHost::instanceFromPath(const std::string& path) {
    const DeviceInfoSet set(::SetupDiCreateDeviceInfoList(nullptr, nullptr));
    if (!set.valid()) return HostResult<std::string>::failure(::GetLastError());
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    const std::wstring wide = platform::WideText::fromUtf8(path);
    if (!::SetupDiOpenDeviceInterfaceW(set.get(), wide.c_str(), 0, &data)) {
        return HostResult<std::string>::failure(::GetLastError());
    }
    std::wstring detailPath;
    SP_DEVINFO_DATA device{};
    if (!interfaceDetail(set.get(), data, detailPath, device)) return HostResult<std::string>::failure(::GetLastError());
    return deviceId(device.DevInst);
}

HostResult<std::string> WindowsHidHost::parentInstance(const std::string& instance) {
    std::wstring wide = platform::WideText::fromUtf8(instance);
    DEVINST node = 0;
    CONFIGRET status = ::CM_Locate_DevNodeW(&node, wide.data(), CM_LOCATE_DEVNODE_NORMAL);
    DEVINST parent = 0;
    if (status == CR_SUCCESS) status = ::CM_Get_Parent(&parent, node, 0);
    if (status != CR_SUCCESS) return HostResult<std::string>::failure(platform::HidApiRecords::configManagerError(status));
    return deviceId(parent);
}

std::string WindowsHidHost::describeOpenError(const std::string& path, HostError error) {
    // Windows opens mice and keyboards for the system alone; the vendor
    // collections stay open to everyone, so a refusal there is news.
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return {};
    return "access denied on " + path + ": another program may hold the device open";
}

}  // namespace devio
