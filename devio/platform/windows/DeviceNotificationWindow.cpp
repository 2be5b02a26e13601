/*
 * Runs a message-only window on a thread of its own and passes its device-change and power
 * messages to the owner's handlers. start spawns the thread and blocks on a manual-reset event
 * until run reports the window or a start error. run registers the class, creates the window,
 * stores this for windowProcedure, publishes window_ under the mutex and pumps messages. watch
 * registers notifications against window_ under the same mutex. stop clears window_, posts WM_QUIT
 * and joins or detaches the thread.
 */
#include "devio/platform/windows/DeviceNotificationWindow.h"

#include <dbt.h>

#include "devio/platform/windows/UniqueHandle.h"

namespace devio::platform {

namespace {

constexpr const wchar_t* kWindowClass = L"R88VantaDeviceNotifications";

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The owner pointer is null until run stores it, so messages sent while the window is being
    // created fall through to DefWindowProcW.
    auto* owner = reinterpret_cast<DeviceNotificationWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (owner != nullptr && (message == WM_DEVICECHANGE || message == WM_POWERBROADCAST)) {
        owner->dispatch(message, wParam, lParam);
        return TRUE;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

DeviceNotificationWindow::DeviceNotificationWindow(DeviceChange onDeviceChange, Power onPower)
    : onDeviceChange_(std::move(onDeviceChange)), onPower_(std::move(onPower)) {}

DeviceNotificationWindow::~DeviceNotificationWindow() { stop(); }

HostResult<bool> DeviceNotificationWindow::start() {
    if (thread_.joinable()) return HostResult<bool>::success(true);
    UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!ready.valid()) return HostResult<bool>::failure(::GetLastError());
    DWORD startError = ERROR_SUCCESS;
    // startError is captured by reference. The thread writes it only before signalling ready, and
    // start waits for that signal before reading it.
    thread_ = std::thread([this, handle = ready.get(), &startError] { run(handle, startError); });
    ::WaitForSingleObject(ready.get(), INFINITE);
    if (startError != ERROR_SUCCESS) {
        thread_.join();
        return HostResult<bool>::failure(startError);
    }
    return HostResult<bool>::success(true);
}

void DeviceNotificationWindow::run(HANDLE ready, DWORD& startError) {
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &windowProcedure;
    windowClass.hInstance = module;
    windowClass.lpszClassName = kWindowClass;
    // A second window finds the class registered already.
    if (!::RegisterClassExW(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        startError = ::GetLastError();
        ::SetEvent(ready);
        return;
    }
    // HWND_MESSAGE makes a message-only window that is never shown; RegisterDeviceNotification in
    // watch points notifications at it.
    HWND window = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    if (window == nullptr) {
        startError = ::GetLastError();
        ::SetEvent(ready);
        return;
    }
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    {
        // window_ is published under the mutex only after the owner pointer is set, so other
        // threads can register against it through watch.
        std::lock_guard lock(mutex_);
        window_ = window;
    }
    ::SetEvent(ready);
    // GetMessageW returns 0 on the WM_QUIT that stop posts and -1 on error. Either ends the loop,
    // and the window is then destroyed on its own thread.
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    ::DestroyWindow(window);
}

void DeviceNotificationWindow::dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE && onDeviceChange_) onDeviceChange_(wParam, lParam);
    if (message == WM_POWERBROADCAST && onPower_) onPower_(wParam);
}

void DeviceNotificationWindow::stop() {
    HWND window = nullptr;
    {
        std::lock_guard lock(mutex_);
        window = window_;
        window_ = nullptr;
    }
    // Because window_ was cleared first, later watch calls fail and a second stop posts nothing.
    if (window != nullptr) ::PostMessageW(window, WM_QUIT, 0, 0);
    if (!thread_.joinable()) return;
    // A handler that calls stop cannot join its own thread, so the thread is detached. It ends
    // once the handler returns and the loop sees WM_QUIT.
    if (onWindowThread()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

HostResult<HDEVNOTIFY> DeviceNotificationWindow::watch(void* filter) {
    std::lock_guard lock(mutex_);
    if (window_ == nullptr) return HostResult<HDEVNOTIFY>::failure(ERROR_INVALID_WINDOW_HANDLE);
    HDEVNOTIFY notification = ::RegisterDeviceNotificationW(window_, filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (notification == nullptr) return HostResult<HDEVNOTIFY>::failure(::GetLastError());
    return HostResult<HDEVNOTIFY>::success(notification);
}

HostResult<HDEVNOTIFY> DeviceNotificationWindow::watchInterfaceClass(const GUID& interfaceClass) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = interfaceClass;
    return watch(&filter);
}

HostResult<HDEVNOTIFY> DeviceNotificationWindow::watchHandle(HANDLE handle) {
    DEV_BROADCAST_HANDLE filter{};
    filter.dbch_size = sizeof filter;
    filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
    filter.dbch_handle = handle;
    return watch(&filter);
}

void DeviceNotificationWindow::unwatch(HDEVNOTIFY notification) {
    if (notification != nullptr) ::UnregisterDeviceNotification(notification);
}

}  // namespace devio::platform
