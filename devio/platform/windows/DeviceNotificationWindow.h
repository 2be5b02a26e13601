#pragma once
// A message-only window on a thread of its own that receives device-change
// and power messages: the one way Windows tells a program that a device
// interface came or went, that an opened device is leaving, or of a custom
// event of a device (a Bluetooth radio's connections). The handlers run on
// the window's thread and must not block for long; registrations may be
// made from any thread while the window runs.

#include <windows.h>

#include <functional>
#include <mutex>
#include <thread>

#include "devio/platform/HidTypes.h"

namespace devio::platform {

class DeviceNotificationWindow {
public:
    // WM_DEVICECHANGE's wParam and lParam (a DEV_BROADCAST_HDR, or null).
    using DeviceChange = std::function<void(WPARAM event, LPARAM data)>;
    // WM_POWERBROADCAST's wParam.
    using Power = std::function<void(WPARAM event)>;

    explicit DeviceNotificationWindow(DeviceChange onDeviceChange, Power onPower = {});
    ~DeviceNotificationWindow();
    DeviceNotificationWindow(const DeviceNotificationWindow&) = delete;
    DeviceNotificationWindow& operator=(const DeviceNotificationWindow&) = delete;

    // Creates the window and its thread; returns once the window exists.
    // Failure leaves the host error and no thread. Again after success: true.
    HostResult<bool> start();
    // Ends every registration and the thread; idempotent. From the window's
    // own thread (a handler) the thread is left to end by itself.
    void stop();

    // Arrivals and removals of the interfaces of a class.
    HostResult<HDEVNOTIFY> watchInterfaceClass(const GUID& interfaceClass);
    // Removal and custom events of the device behind an open handle.
    HostResult<HDEVNOTIFY> watchHandle(HANDLE handle);
    void unwatch(HDEVNOTIFY notification);

    bool onWindowThread() const { return std::this_thread::get_id() == thread_.get_id(); }

    // The window procedure's way in; not for callers.
    void dispatch(UINT message, WPARAM wParam, LPARAM lParam);

private:
    void run(HANDLE ready, DWORD& startError);
    HostResult<HDEVNOTIFY> watch(void* filter);

    const DeviceChange onDeviceChange_;
    const Power onPower_;
    std::thread thread_;
    std::mutex mutex_;
    HWND window_ = nullptr;
};

}  // namespace devio::platform
