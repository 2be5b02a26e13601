#include "devio/platform/windows/WindowsHidMonitor.h"

#include <dbt.h>
// Defines the interface class's GUID here rather than expecting a library to.
#include <initguid.h>
#include <hidclass.h>

#include "devio/platform/windows/HidApiRecords.h"
#include "devio/platform/windows/UniqueHandle.h"
#include "devio/platform/windows/WindowsHidHandle.h"

namespace devio {

namespace {

constexpr const wchar_t* kWindowClass = L"R88VantaHidMonitor";

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* monitor = reinterpret_cast<WindowsHidMonitor*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (monitor != nullptr && message == WM_DEVICECHANGE) {
        monitor->onDeviceChange(wParam, lParam);
        return TRUE;
    }
    if (monitor != nullptr && message == WM_POWERBROADCAST) {
        monitor->onPowerBroadcast(wParam);
        return TRUE;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

WindowsHidMonitor::~WindowsHidMonitor() { stop(); }

HostResult<bool> WindowsHidMonitor::start() {
    if (thread_.joinable()) return HostResult<bool>::success(true);
    platform::UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!ready.valid()) return HostResult<bool>::failure(::GetLastError());
    DWORD startError = ERROR_SUCCESS;
    thread_ = std::thread([this, handle = ready.get(), &startError] { run(handle, startError); });
    ::WaitForSingleObject(ready.get(), INFINITE);
    if (startError != ERROR_SUCCESS) {
        thread_.join();
        return HostResult<bool>::failure(startError);
    }
    return HostResult<bool>::success(true);
}

void WindowsHidMonitor::run(HANDLE ready, DWORD& startError) {
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &windowProcedure;
    windowClass.hInstance = module;
    windowClass.lpszClassName = kWindowClass;
    // A second monitor finds the class registered already.
    if (!::RegisterClassExW(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        startError = ::GetLastError();
        ::SetEvent(ready);
        return;
    }
    HWND window = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    if (window == nullptr) {
        startError = ::GetLastError();
        ::SetEvent(ready);
        return;
    }
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = GUID_DEVINTERFACE_HID;
    interfaces_ = ::RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (interfaces_ == nullptr) {
        startError = ::GetLastError();
        ::DestroyWindow(window);
        ::SetEvent(ready);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        window_ = window;
    }
    ::SetEvent(ready);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    ::UnregisterDeviceNotification(interfaces_);
    ::DestroyWindow(window);
}

void WindowsHidMonitor::onDeviceChange(WPARAM event, LPARAM data) {
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (header == nullptr) return;
    if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
        const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
        const HidMonitorEventKind kind =
            event == DBT_DEVICEARRIVAL ? HidMonitorEventKind::Arrival : HidMonitorEventKind::Removal;
        push({kind, platform::HidApiRecords::devicePath(device->dbcc_name), 0});
        return;
    }
    if (header->dbch_devicetype == DBT_DEVTYP_HANDLE && event == DBT_DEVICEREMOVECOMPLETE) {
        const auto* handle = reinterpret_cast<const DEV_BROADCAST_HANDLE*>(header);
        HidNotificationId id = 0;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [watch, notify] : watches_) {
                if (notify == handle->dbch_hdevnotify) id = watch;
            }
        }
        if (id != 0) push({HidMonitorEventKind::HandleRemoval, {}, id});
    }
}

void WindowsHidMonitor::onPowerBroadcast(WPARAM event) {
    if (event == PBT_APMRESUMEAUTOMATIC) push({HidMonitorEventKind::PowerResume, {}, 0});
}

void WindowsHidMonitor::push(HidMonitorEvent event) {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(event));
    changed_.notify_all();
}

HidMonitorEvent WindowsHidMonitor::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || !pending_.empty(); });
    if (stopped_) return {HidMonitorEventKind::Stopped, {}, 0};
    HidMonitorEvent event = std::move(pending_.front());
    pending_.pop_front();
    return event;
}

void WindowsHidMonitor::wake() { push({HidMonitorEventKind::Wake, {}, 0}); }

void WindowsHidMonitor::stop() {
    HWND window = nullptr;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
        window = window_;
        window_ = nullptr;
        for (const auto& [id, notify] : watches_) ::UnregisterDeviceNotification(notify);
        watches_.clear();
    }
    if (window != nullptr) ::PostMessageW(window, WM_QUIT, 0, 0);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

HostResult<HidNotificationId> WindowsHidMonitor::watchHandle(const std::shared_ptr<IHidHandle>& handle) {
    auto* windows = dynamic_cast<WindowsHidHandle*>(handle.get());
    std::lock_guard lock(mutex_);
    if (windows == nullptr || window_ == nullptr) return HostResult<HidNotificationId>::failure(ERROR_INVALID_HANDLE);
    DEV_BROADCAST_HANDLE filter{};
    filter.dbch_size = sizeof filter;
    filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
    filter.dbch_handle = windows->native();
    HDEVNOTIFY notify = ::RegisterDeviceNotificationW(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (notify == nullptr) return HostResult<HidNotificationId>::failure(::GetLastError());
    const HidNotificationId id = nextId_++;
    watches_[id] = notify;
    return HostResult<HidNotificationId>::success(id);
}

void WindowsHidMonitor::unwatchHandle(HidNotificationId notification) {
    std::lock_guard lock(mutex_);
    const auto found = watches_.find(notification);
    if (found == watches_.end()) return;
    ::UnregisterDeviceNotification(found->second);
    watches_.erase(found);
}

}  // namespace devio
