/*
 * Finds and opens GATT service interfaces, watches their arrival and removal, and routes the
 * notification window's WM_DEVICECHANGE messages to the right callbacks. Service watches and
 * removal watches are kept in maps keyed by ids from one counter, guarded by mutex_.
 * registrationMutex_ serializes window start and notification (un)registration, and is always
 * taken before mutex_. deviceChange splits each message into an interface change or a handle
 * change. Both copy the callbacks under mutex_ and run them after releasing it; service callbacks
 * also pass through gate_, so unwatchServices can wait for a delivery in progress.
 */
#include "devio/platform/windows/WindowsGattHost.h"

#include <vector>

#include "devio/platform/HidText.h"
#include "devio/platform/WideText.h"
#include "devio/platform/windows/DeviceInterfaces.h"
#include "devio/platform/windows/GattApiRecords.h"
#include "devio/platform/windows/UniqueHandle.h"
#include "devio/platform/windows/WindowsGattHandle.h"

namespace devio {

namespace {

// The events by which a device behind an open handle leaves: on a query the
// handle must go for the removal to proceed.
bool leaving(WPARAM event) {
    return event == DBT_DEVICEQUERYREMOVE || event == DBT_DEVICEREMOVEPENDING || event == DBT_DEVICEREMOVECOMPLETE;
}

}  // namespace

std::shared_ptr<WindowsGattHost> WindowsGattHost::create() { return std::make_shared<WindowsGattHost>(); }

WindowsGattHost::WindowsGattHost(std::wstring library)
    : library_(std::move(library)), window_([this](WPARAM event, LPARAM data) { deviceChange(event, data); }) {}

WindowsGattHost::~WindowsGattHost() {
    // Handles hold this host, so only the interface watches can be left.
    std::lock_guard registrations(registrationMutex_);
    for (const auto& [text, watch] : classes_) window_.unwatch(watch.notification);
    window_.stop();
}

// ---- the library ----

void WindowsGattHost::remember(const std::string& problem, DWORD code, HostError& error) {
    // A lookup that failed without a system code still yields an error: code ERROR_SUCCESS becomes
    // ERROR_PROC_NOT_FOUND, while any other code is kept as it is.
    error = code != ERROR_SUCCESS ? code : static_cast<HostError>(ERROR_PROC_NOT_FOUND);
    std::lock_guard lock(mutex_);
    problem_ = problem;
}

std::string WindowsGattHost::lastProblem() const {
    std::lock_guard lock(mutex_);
    return problem_;
}

// ---- services ----

HostResult<std::vector<std::string>> WindowsGattHost::findServices(const std::string& serviceUuid) {
    const auto guid = platform::GattApiRecords::guid(serviceUuid);
    // Text that is not a UUID fails here, before any interface listing.
    if (!guid) return HostResult<std::vector<std::string>>::failure(ERROR_INVALID_PARAMETER);
    const platform::DeviceInterfaceList list = platform::DeviceInterfaces::present(*guid);
    if (!list.ok) return HostResult<std::vector<std::string>>::failure(list.error);
    std::vector<std::string> paths;
    // Only the paths are kept; a class with no present interfaces gives success with an empty
    // vector.
    for (const auto& item : list.interfaces) paths.push_back(item.path);
    return HostResult<std::vector<std::string>>::success(std::move(paths));
}

HostResult<std::shared_ptr<IGattHandle>> WindowsGattHost::open(const std::string& path) {
    using Result = HostResult<std::shared_ptr<IGattHandle>>;
    const std::wstring wide = platform::WideText::fromUtf8(path);
    platform::UniqueHandle file(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_OVERLAPPED, nullptr));
    if (!file.valid()) return Result::failure(::GetLastError());
    // Handles keep their host: one not owned by a shared pointer has none to give.
    auto self = weak_from_this().lock();
    if (!self) return Result::failure(ERROR_INVALID_HANDLE);
    auto handle = std::make_shared<WindowsGattHandle>(std::move(self), std::move(file), path);
    handle->watchRemoval();
    return Result::success(std::move(handle));
}

// ---- the notification window ----

HostResult<bool> WindowsGattHost::startWindow() { return window_.start(); }

HostResult<GattRegistrationId> WindowsGattHost::watchServices(const std::string& serviceUuid,
                                                              ServiceCallback callback) {
    using Result = HostResult<GattRegistrationId>;
    const auto guid = platform::GattApiRecords::guid(serviceUuid);
    if (!guid) return Result::failure(ERROR_INVALID_PARAMETER);
    const std::string text = platform::GattApiRecords::guidText(*guid);
    std::lock_guard registrations(registrationMutex_);
    const HostResult<bool> running = startWindow();
    if (!running.ok()) return Result::failure(running.error);
    // operator[] inserts an entry with zero users, so the failure branch erases it again. Each
    // class has one notification for all its watches: two watches of the same UUID give users 2
    // and a single registration.
    ClassWatch& watch = classes_[text];
    if (watch.users == 0) {
        const HostResult<HDEVNOTIFY> notification = window_.watchInterfaceClass(*guid);
        if (!notification.ok()) {
            classes_.erase(text);
            return Result::failure(notification.error);
        }
        watch.notification = *notification.value;
    }
    ++watch.users;
    std::lock_guard lock(mutex_);
    // Service watches and removal watches draw ids from one counter starting at 1, so 0 is never
    // issued and watchRemoval can return it for failure.
    const GattRegistrationId id = next_++;
    watches_[id] = {text, std::move(callback)};
    return Result::success(id);
}

void WindowsGattHost::unwatchServices(GattRegistrationId registration) {
    {
        std::lock_guard registrations(registrationMutex_);
        std::string text;
        {
            std::lock_guard lock(mutex_);
            const auto found = watches_.find(registration);
            // An unknown or already removed id returns at once, without waiting on the gate.
            if (found == watches_.end()) return;
            text = found->second.classText;
            watches_.erase(found);
        }
        const auto watch = classes_.find(text);
        // Only the last watch of a class unregisters the class notification.
        if (watch != classes_.end() && --watch->second.users == 0) {
            window_.unwatch(watch->second.notification);
            classes_.erase(watch);
        }
    }
    // Outside the registration lock: the call in progress may be watching.
    gate_.waitForDelivery();
}

GattRegistrationId WindowsGattHost::watchRemoval(HANDLE file, std::function<void()> onRemoval) {
    std::lock_guard registrations(registrationMutex_);
    if (!startWindow().ok()) return 0;
    // Without a registration (a file that is no device) nothing will come,
    // which is what such a file deserves.
    const HostResult<HDEVNOTIFY> notification = window_.watchHandle(file);
    std::lock_guard lock(mutex_);
    const GattRegistrationId id = next_++;
    // A failed handle registration is stored as null; handleChange then matches this watch by its
    // file handle alone.
    removals_[id] = {file, notification.ok() ? *notification.value : nullptr, std::move(onRemoval)};
    return id;
}

void WindowsGattHost::unwatchRemoval(GattRegistrationId registration) {
    std::lock_guard registrations(registrationMutex_);
    HDEVNOTIFY notification = nullptr;
    {
        std::lock_guard lock(mutex_);
        const auto found = removals_.find(registration);
        if (found == removals_.end()) return;
        notification = found->second.notification;
        removals_.erase(found);
    }
    window_.unwatch(notification);
}

void WindowsGattHost::deviceChange(WPARAM event, LPARAM data) {
    // data is the message's lParam; a null lParam carries no broadcast and is ignored.
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (header == nullptr) return;
    // Nothing may unwind into the window procedure.
    try {
        if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) interfaceChange(event, *header);
        if (header->dbch_devicetype == DBT_DEVTYP_HANDLE) handleChange(event, *header);
    } catch (...) {
    }
}

void WindowsGattHost::interfaceChange(WPARAM event, const DEV_BROADCAST_HDR& header) {
    // Only arrival and completed removal are reported to service watches; query and pending
    // removal of an interface are ignored.
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
    const auto& broadcast = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W&>(header);
    const std::string text = platform::GattApiRecords::guidText(broadcast.dbcc_classguid);
    const GattServiceChange change{event == DBT_DEVICEARRIVAL, platform::GattApiRecords::interfacePath(broadcast)};
    // Only the ids are gathered here. Each callback is looked up again at delivery, so a watch
    // erased by unwatchServices in the meantime finds an empty callback and is skipped.
    std::vector<GattRegistrationId> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, watch] : watches_) {
            if (watch.classText == text) matching.push_back(id);
        }
    }
    for (const GattRegistrationId id : matching) {
        gate_.deliver([&] {
            if (const ServiceCallback callback = serviceCallback(id)) callback(change);
        });
    }
}

// Returns a copy of the callback, so it can run after mutex_ is released.
WindowsGattHost::ServiceCallback WindowsGattHost::serviceCallback(GattRegistrationId id) const {
    std::lock_guard lock(mutex_);
    const auto found = watches_.find(id);
    return found == watches_.end() ? ServiceCallback{} : found->second.callback;
}

void WindowsGattHost::handleChange(WPARAM event, const DEV_BROADCAST_HDR& header) {
    if (!leaving(event)) return;
    const auto& broadcast = reinterpret_cast<const DEV_BROADCAST_HANDLE&>(header);
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, watch] : removals_) {
            // The null check stops a watch without a registration from matching a broadcast whose
            // dbch_hdevnotify is null.
            const bool registered = watch.notification != nullptr && watch.notification == broadcast.dbch_hdevnotify;
            if (registered || watch.file == broadcast.dbch_handle) callbacks.push_back(watch.onRemoval);
        }
    }
    // A watch still registered gets its callback on each leaving event: query, pending and
    // complete may call it up to three times. Iterating over copies keeps the loop valid if a
    // callback removes its own watch.
    for (const auto& callback : callbacks) callback();
}

}  // namespace devio
