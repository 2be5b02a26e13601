#pragma once
// The GATT host over the Windows Bluetooth stack: a service of a peripheral
// is a device interface whose class is the service's UUID (SetupAPI lists
// them, CreateFileW opens one), the GATT calls are BluetoothApis.dll's,
// loaded at run time, and arrivals, removals and a leaving handle come as
// WM_DEVICECHANGE to a notification window started on first need. Watch
// callbacks and handle removals run on that window's thread; value callbacks
// on the Bluetooth stack's thread.

#include <windows.h>
// After windows.h:
#include <dbt.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "devio/platform/DeliveryGate.h"
#include "devio/platform/GattHost.h"
#include "devio/platform/windows/DeviceNotificationWindow.h"
#include "devio/platform/windows/RuntimeLibrary.h"

namespace devio {

class WindowsGattHost : public IGattHost, public std::enable_shared_from_this<WindowsGattHost> {
public:
    static std::shared_ptr<WindowsGattHost> create();

    // library: the stack's GATT library, loaded at run time.
    explicit WindowsGattHost(std::wstring library = L"BluetoothApis.dll");
    ~WindowsGattHost() override;

    // Paths of the interfaces of the class whose GUID is serviceUuid.
    HostResult<std::vector<std::string>> findServices(const std::string& serviceUuid) override;
    HostResult<std::shared_ptr<IGattHandle>> open(const std::string& path) override;
    // The callback runs on the notification window's thread; once unwatched
    // it is not called again (a call in progress is waited for).
    HostResult<GattRegistrationId> watchServices(const std::string& serviceUuid, ServiceCallback callback) override;
    void unwatchServices(GattRegistrationId registration) override;

    // For handles: an entry point of BluetoothApis.dll, or null with the host
    // error set and the reason kept for lastProblem().
    template <typename Pointer>
    Pointer function(const char* name, HostError& error) {
        std::string problem;
        DWORD code = ERROR_SUCCESS;
        auto* found = library_.function<std::remove_pointer_t<Pointer>>(name, problem, code);
        if (found == nullptr) remember(problem, code, error);
        return found;
    }
    // "LoadLibrary BluetoothApis.dll failed" or "<function> ProcAddress
    // Missing" for the last entry point that could not be had; empty before.
    std::string lastProblem() const;

    // onRemoval runs on the window's thread when the device behind file
    // starts to leave or has left. 0 when no window could be started.
    GattRegistrationId watchRemoval(HANDLE file, std::function<void()> onRemoval);
    void unwatchRemoval(GattRegistrationId registration);

    // The window's WM_DEVICECHANGE (its wParam and lParam).
    void deviceChange(WPARAM event, LPARAM data);

private:
    struct ServiceWatch {
        std::string classText;  // the interface class, lower-case UUID text
        ServiceCallback callback;
    };
    struct ClassWatch {
        HDEVNOTIFY notification = nullptr;
        int users = 0;
    };
    struct RemovalWatch {
        HANDLE file = nullptr;
        HDEVNOTIFY notification = nullptr;
        std::function<void()> onRemoval;
    };

    void remember(const std::string& problem, DWORD code, HostError& error);
    HostResult<bool> startWindow();
    void interfaceChange(WPARAM event, const DEV_BROADCAST_HDR& header);
    // The watch's callback, empty once unwatched.
    ServiceCallback serviceCallback(GattRegistrationId id) const;
    void handleChange(WPARAM event, const DEV_BROADCAST_HDR& header);

    mutable std::mutex mutex_;      // the maps and the problem text; never held in a callback
    std::mutex registrationMutex_;  // window start and notification (un)registration
    GattRegistrationId next_ = 1;
    std::map<GattRegistrationId, ServiceWatch> watches_;
    std::map<std::string, ClassWatch> classes_;
    std::map<GattRegistrationId, RemovalWatch> removals_;
    std::string problem_;
    DeliveryGate gate_;  // watch callbacks
    platform::RuntimeLibrary library_;
    platform::DeviceNotificationWindow window_;  // last: its thread ends before the members it uses go
};

}  // namespace devio
