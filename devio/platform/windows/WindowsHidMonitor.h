#pragma once
// Plug events of HID interfaces: RegisterDeviceNotification on a message-only
// window, whose WM_DEVICECHANGE and WM_POWERBROADCAST messages its own thread
// turns into events for wait(). With a Bluetooth host attached, wait() also
// hands that host's queued notifications to its listener, so they reach it
// on the thread that waits (the HID bus's).

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "devio/platform/HidMonitor.h"
#include "devio/platform/windows/DeviceNotificationWindow.h"
#include "devio/platform/windows/WindowsBluetoothHost.h"

namespace devio {

class WindowsHidMonitor : public IHidMonitor {
public:
    explicit WindowsHidMonitor(std::shared_ptr<WindowsBluetoothHost> bluetooth = nullptr);
    ~WindowsHidMonitor() override;

    HostResult<bool> start() override;
    HidMonitorEvent wait() override;
    void wake() override;
    void stop() override;
    HostResult<HidNotificationId> watchHandle(const std::shared_ptr<IHidHandle>& handle) override;
    void unwatchHandle(HidNotificationId notification) override;

private:
    void on_device_change(WPARAM event, LPARAM data);
    void on_power(WPARAM event);
    void push(HidMonitorEvent event);
    void notices_waiting();

    const std::shared_ptr<WindowsBluetoothHost> bluetooth_;
    WindowsBluetoothHost::MonitorId attached_ = 0;
    platform::DeviceNotificationWindow window_;
    HDEVNOTIFY interfaces_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<HidMonitorEvent> pending_;
    bool stopped_ = false;
    bool notices_ = false;  // the Bluetooth host has notifications waiting
    std::map<HidNotificationId, HDEVNOTIFY> watches_;
    HidNotificationId nextId_ = 1;
};

}  // namespace devio
