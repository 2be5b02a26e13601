#pragma once
// The host's Bluetooth stack on Windows. Radios are the present interfaces of
// GUID_BTHPORT_DEVICE_INTERFACE, named by their paths; each is opened and
// watched for its custom notifications (L2CAP channels, device flags), which
// say when a device connects, disconnects or loses its pairing. What a radio
// knows of a device comes from bthprops' BluetoothGetDeviceInfo, loaded at
// run time: without the library there is no stack. Which device a HID node
// belongs to comes from the device registry (BluetoothRegistryWalk) and the
// radio above it from the device tree.
//
// The notifications arrive on a window thread of this host's own; they are
// queued there and handed to the listener on the HID monitor's thread (the
// HID bus's), which the monitor attached asks for them after being woken.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devio/platform/BluetoothHost.h"
#include "devio/platform/windows/BluetoothApiRecords.h"
#include "devio/platform/windows/DeviceNotificationWindow.h"
#include "devio/platform/windows/RuntimeLibrary.h"
#include "devio/platform/windows/UniqueHandle.h"

namespace devio {

class WindowsBluetoothHost : public IBluetoothHost {
public:
    // library: the stack's library, loaded at run time.
    explicit WindowsBluetoothHost(std::wstring library = L"bthprops.cpl");
    ~WindowsBluetoothHost() override;

    // IBluetoothHost.
    HostResult<bool> start(std::weak_ptr<IBluetoothHostListener> listener, std::string& problem) override;
    void stop() override;
    std::vector<std::string> radios() override;
    HostResult<BluetoothDeviceInfo> deviceInfo(const std::string& radio, BluetoothAddress address) override;
    std::optional<BluetoothHidLink> deviceForHidPath(const std::string& path) override;

    // The HID monitor that serves the notifications: wake is called (on the
    // window thread) when some wait; the monitor then calls deliverNotices()
    // on its own thread. One monitor at a time; detach with the same id.
    using MonitorId = std::uint64_t;
    MonitorId attachMonitor(std::function<void()> wake);
    void detachMonitor(MonitorId id);
    void deliverNotices();

    // One WM_DEVICECHANGE of the host's window (on that window's thread);
    // public so that recorded messages can be played to it.
    void deviceChange(WPARAM event, LPARAM data);

private:
    using Notice = std::function<void(IBluetoothHostListener&)>;
    struct Radio {
        platform::UniqueHandle handle;
        HDEVNOTIFY notification = nullptr;
    };

    void on_interface(WPARAM event, const std::string& path);
    void on_radio_handle(WPARAM event, const DEV_BROADCAST_HANDLE& header);
    bool open_radio_locked(const std::string& path);
    void close_radio_locked(const std::string& path);
    void queue(Notice notice);
    std::string radio_above(const std::string& hidPath);

    platform::RuntimeLibrary library_;
    std::unique_ptr<platform::DeviceNotificationWindow> window_;

    std::mutex mutex_;
    std::weak_ptr<IBluetoothHostListener> listener_;
    bool started_ = false;
    HDEVNOTIFY interfaces_ = nullptr;
    std::map<std::string, Radio> radios_;  // opened radios by path
    std::vector<Notice> notices_;
    std::function<void()> wake_;
    MonitorId monitor_ = 0;
    MonitorId nextMonitor_ = 1;
};

}  // namespace devio
