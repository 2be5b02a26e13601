/*
 * Enumerates the HID interfaces present through the HID class GUID and opens them as overlapped
 * file handles wrapped in WindowsHidHandle. It also creates monitors that share this host's
 * Bluetooth stack, while instance and parent lookups pass straight to DeviceInterfaces.
 */
#include "devio/platform/windows/WindowsHidHost.h"

#include <windows.h>

#include "devio/platform/windows/DeviceInterfaces.h"
#include "devio/platform/windows/HidApiRecords.h"
#include "devio/platform/windows/UniqueHandle.h"
#include "devio/platform/WideText.h"
#include "devio/platform/windows/WindowsHidHandle.h"
#include "devio/platform/windows/WindowsHidMonitor.h"

namespace devio {

namespace {

// Asks hid.dll for the HID interface class GUID on each call.
GUID hidClass() {
    GUID guid;
    ::HidD_GetHidGuid(&guid);
    return guid;
}

}  // namespace

std::shared_ptr<WindowsHidHost> WindowsHidHost::create() { return std::make_shared<WindowsHidHost>(); }

// Copies the list's status fields and each interface's path and instance into the host-neutral
// enumeration.
HidEnumeration WindowsHidHost::enumerate() {
    const platform::DeviceInterfaceList list = platform::DeviceInterfaces::present(hidClass());
    HidEnumeration e;
    e.ok = list.ok;
    e.error = list.error;
    e.failedCall = list.failedCall;
    for (const platform::DeviceInterface& node : list.interfaces) e.nodes.push_back({node.path, node.instance});
    return e;
}

HostResult<std::shared_ptr<IHidHandle>> WindowsHidHost::open(const std::string& path) {
    using Result = HostResult<std::shared_ptr<IHidHandle>>;
    const std::wstring wide = platform::WideText::fromUtf8(path);
    // Read and write access with full read and write sharing lets other programs hold the device
    // too. FILE_FLAG_OVERLAPPED is required because WindowsHidHandle issues only overlapped
    // transfers.
    platform::UniqueHandle file(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_OVERLAPPED, nullptr));
    if (!file.valid()) return Result::failure(::GetLastError());
    return Result::success(std::make_shared<WindowsHidHandle>(std::move(file), path));
}

// Each monitor gets the shared Bluetooth host, so its wait() can deliver that host's
// notifications.
std::unique_ptr<IHidMonitor> WindowsHidHost::createMonitor() { return std::make_unique<WindowsHidMonitor>(bluetooth_); }

HostResult<std::string> WindowsHidHost::instanceFromPath(const std::string& path) {
    return platform::DeviceInterfaces::instanceFromPath(path);
}

HostResult<std::string> WindowsHidHost::parentInstance(const std::string& instance) {
    return platform::DeviceInterfaces::parentInstance(instance);
}

std::string WindowsHidHost::describeOpenError(const std::string& path, HostError error) {
    // Windows opens mice and keyboards for the system alone; the vendor
    // collections stay open to everyone, so a refusal there is news.
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return {};
    // Only access denied and sharing violations reach here; every other error returns the empty
    // string above.
    return "access denied on " + path + ": another program may hold the device open";
}

}  // namespace devio
