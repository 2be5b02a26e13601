#pragma once
// Plug events of HID interfaces: RegisterDeviceNotification on a message-only
// window, whose WM_DEVICECHANGE and WM_POWERBROADCAST messages its own thread
// turns into events for wait().

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "devio/platform/HidMonitor.h"

namespace devio {

class WindowsHidMonitor : public IHidMonitor {
public:
    WindowsHidMonitor() = default;
    ~WindowsHidMonitor() override;

    HostResult<bool> start() override;
    HidMonitorEvent wait() override;
    void wake() override;
    void stop() override;
    HostResult<HidNotificationId> watchHandle(const std::shared_ptr<IHidHandle>& handle) override;
    void unwatchHandle(HidNotificationId notification) override;

    // The window's messages; public for the window procedure.
    void onDeviceChange(WPARAM event, LPARAM data);
    void onPowerBroadcast(WPARAM event);

private:
    void run(HANDLE ready, DWORD& startError);
    void push(HidMonitorEvent event);

    std::thread thread_;
    HWND window_ = nullptr;
    HDEVNOTIFY interfaces_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<HidMonitorEvent> pending_;
    bool stopped_ = false;
    std::map<HidNotificationId, HDEVNOTIFY> watches_;
    HidNotificationId nextId_ = 1;
};

}  // namespace devio
