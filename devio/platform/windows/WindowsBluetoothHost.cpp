/*
 * Runs the Windows Bluetooth host. start loads the stack's library, brings up a notification
 * window, watches the radio interface class and opens every present radio. The window thread's
 * WM_DEVICECHANGE messages reach deviceChange, which keeps radios_ in step with arrivals and
 * removals and turns a radio's custom events into notices. queue stores each notice and wakes the
 * attached monitor, whose thread later calls deliverNotices to run them against the listener.
 * mutex_ guards radios_, notices_, the listener and the monitor, and the listener is called
 * outside it.
 */
#include "devio/platform/windows/WindowsBluetoothHost.h"

#include "devio/platform/WideText.h"
#include "devio/platform/windows/BluetoothRegistryWalk.h"
#include "devio/platform/windows/DeviceInterfaces.h"
#include "devio/platform/windows/HidApiRecords.h"
#include "devio/platform/windows/WindowsRegistryView.h"

namespace devio {

namespace {

// GUID_BTHPORT_DEVICE_INTERFACE, defined here rather than expecting a library to.
constexpr GUID kRadioClass = {0x0850302A, 0xB344, 0x4FDA, {0x9B, 0xE9, 0x90, 0x57, 0x6B, 0x8D, 0x46, 0xF0}};

using GetDeviceInfo = DWORD WINAPI(HANDLE, BLUETOOTH_DEVICE_INFO*);

// A radio sits at least two levels above the HID node of one of its devices
// (node, Bluetooth device, ..., radio); four levels is as far as it goes.
constexpr int kFirstRadioLevel = 3;
constexpr int kLastRadioLevel = 4;

}  // namespace

// The library is only named here; it is loaded by start or by the first function lookup.
WindowsBluetoothHost::WindowsBluetoothHost(std::wstring library) : library_(std::move(library)) {}

// Stopping here unwatches everything and stops the window before the members go.
WindowsBluetoothHost::~WindowsBluetoothHost() { stop(); }

HostResult<bool> WindowsBluetoothHost::start(std::weak_ptr<IBluetoothHostListener> listener, std::string& problem) {
    DWORD error = 0;
    // A missing stack library fails start with the load error, before any window exists.
    if (!library_.available(problem, error)) return HostResult<bool>::failure(error);
    std::unique_ptr<platform::DeviceNotificationWindow> window;
    {
        std::lock_guard lock(mutex_);
        // A second start succeeds without changing anything, not even the listener.
        if (started_) return HostResult<bool>::success(true);
        // The window is built under the lock but started outside it. Its callback captures this,
        // so the window must be stopped before the host goes, which the destructor's stop does.
        window = std::make_unique<platform::DeviceNotificationWindow>(
            [this](WPARAM event, LPARAM data) { deviceChange(event, data); });
    }
    // On failure here or at the watch below, the window is dropped on return and started_ stays
    // false.
    const HostResult<bool> running = window->start();
    if (!running.ok()) {
        problem = "no window for Bluetooth notifications";
        return running;
    }
    const HostResult<HDEVNOTIFY> watch = window->watchInterfaceClass(kRadioClass);
    if (!watch.ok()) {
        problem = "RegisterDeviceNotification for Bluetooth radios failed";
        return HostResult<bool>::failure(watch.error);
    }
    // started_ is set only now, so deviceChange ignores messages that arrive while the window is
    // being set up.
    std::lock_guard lock(mutex_);
    window_ = std::move(window);
    interfaces_ = *watch.value;
    listener_ = std::move(listener);
    started_ = true;
    // Radios already present are opened now, since arrival messages only report later ones. A
    // radio that fails to open is skipped here and opened again by deviceInfo when asked for.
    for (const std::string& radio : radios()) open_radio_locked(radio);
    return HostResult<bool>::success(true);
}

void WindowsBluetoothHost::stop() {
    std::unique_ptr<platform::DeviceNotificationWindow> window;
    {
        std::lock_guard lock(mutex_);
        // started_ drops first, so window-thread handlers that take the lock afterwards return at
        // once.
        started_ = false;
        listener_.reset();
        // Undelivered notices are thrown away, so a later deliverNotices finds no notices and no
        // listener.
        notices_.clear();
        window = std::move(window_);
        if (window) window->unwatch(interfaces_);
        interfaces_ = nullptr;
        // Each radio's notification is unwatched before radios_ clears, which closes its handle.
        for (auto& [path, radio] : radios_) {
            if (window) window->unwatch(radio.notification);
        }
        radios_.clear();
    }
    // Outside the lock: the window's thread may be waiting for it.
    if (window) window->stop();
}

// Lists the present radio interfaces afresh on every call, whether or not they are open.
std::vector<std::string> WindowsBluetoothHost::radios() {
    std::vector<std::string> paths;
    for (const platform::DeviceInterface& radio : platform::DeviceInterfaces::present(kRadioClass).interfaces) {
        paths.push_back(radio.path);
    }
    return paths;
}

HostResult<BluetoothDeviceInfo> WindowsBluetoothHost::deviceInfo(const std::string& radio, BluetoothAddress address) {
    using Result = HostResult<BluetoothDeviceInfo>;
    std::string problem;
    DWORD error = 0;
    auto* query = library_.function<GetDeviceInfo>("BluetoothGetDeviceInfo", problem, error);
    // A failed lookup that leaves no error number is reported as a missing entry point.
    if (query == nullptr) return Result::failure(error != 0 ? error : ERROR_PROC_NOT_FOUND);
    // Held across the query: the window thread closes a leaving radio's handle.
    std::lock_guard lock(mutex_);
    // An unknown radio is opened on demand and then stays in radios_; one that cannot be opened
    // counts as not connected.
    if (radios_.count(radio) == 0 && !open_radio_locked(radio)) return Result::failure(ERROR_DEVICE_NOT_CONNECTED);
    BLUETOOTH_DEVICE_INFO record{};
    // dwSize must hold the record's size for the call to accept it; the address picks the device.
    record.dwSize = sizeof record;
    record.Address.ullLong = address;
    // The query's own status is passed through as the error.
    const DWORD status = query(radios_.at(radio).handle.get(), &record);
    if (status != ERROR_SUCCESS) return Result::failure(status);
    return Result::success(platform::BluetoothApiRecords::deviceInfo(record));
}

std::optional<BluetoothHidLink> WindowsBluetoothHost::deviceForHidPath(const std::string& path) {
    // The registry is walked fresh on each call, and the radio is filled in only when a device is
    // found.
    platform::WindowsRegistryView registry;
    std::optional<BluetoothHidLink> link = platform::BluetoothRegistryWalk::deviceForPath(registry, path);
    // radio stays empty when no radio is found above the node.
    if (link) link->radio = radio_above(path);
    return link;
}

// Walks up the device tree from the HID node's instance. Levels 1 and 2 are skipped, and at levels
// 3 and 4 a radio interface on that ancestor is taken. Example: node, then parent, grandparent and
// great-grandparent; if the great-grandparent exposes a radio, its path is returned. A failed
// parent lookup ends the walk with an empty path.
std::string WindowsBluetoothHost::radio_above(const std::string& hidPath) {
    HostResult<std::string> instance = platform::DeviceInterfaces::instanceFromPath(hidPath);
    for (int level = 1; instance.ok() && level <= kLastRadioLevel; ++level) {
        instance = platform::DeviceInterfaces::parentInstance(*instance.value);
        if (!instance.ok() || level < kFirstRadioLevel) continue;
        const std::wstring wide = platform::WideText::fromUtf8(*instance.value);
        const auto radios = platform::DeviceInterfaces::present(kRadioClass, &wide).interfaces;
        if (!radios.empty()) return radios.front().path;
    }
    return {};
}

// ---- the monitor ----

WindowsBluetoothHost::MonitorId WindowsBluetoothHost::attachMonitor(std::function<void()> wake) {
    // A new attach replaces any earlier monitor: the old wake is dropped, and the old id no longer
    // detaches anything.
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
    // Ids count up from 1, so 0 never names a monitor.
    monitor_ = nextMonitor_++;
    // Notices queued while no monitor was attached are signalled at once.
    if (!notices_.empty() && wake_) wake_();
    return monitor_;
}

void WindowsBluetoothHost::detachMonitor(MonitorId id) {
    std::lock_guard lock(mutex_);
    // A stale id, from a monitor already replaced, leaves the current monitor attached.
    if (id != monitor_) return;
    wake_ = nullptr;
    monitor_ = 0;
}

void WindowsBluetoothHost::deliverNotices() {
    std::vector<Notice> notices;
    std::shared_ptr<IBluetoothHostListener> listener;
    {
        std::lock_guard lock(mutex_);
        // The queue is taken whole under the lock and run outside it, so listener callbacks can
        // call back into this host. If the listener is gone, the notices taken are dropped.
        notices.swap(notices_);
        listener = listener_.lock();
    }
    if (!listener) return;
    for (const Notice& notice : notices) notice(*listener);
}

void WindowsBluetoothHost::queue(Notice notice) {
    // Every caller holds mutex_, and wake_ runs under it too, so wake must not call back into this
    // host.
    notices_.push_back(std::move(notice));
    if (wake_) wake_();
}

// ---- the window thread ----

void WindowsBluetoothHost::deviceChange(WPARAM event, LPARAM data) {
    // data points to the message's DEV_BROADCAST header; messages without one, and other device
    // types, are ignored.
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (header == nullptr) return;
    if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
        const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
        // Interface messages come from the class watch and name a radio. The name is turned into
        // the library's lower-case UTF-8 path form before it is used as a key in radios_.
        on_interface(event, platform::HidApiRecords::devicePath(device->dbcc_name));
    } else if (header->dbch_devicetype == DBT_DEVTYP_HANDLE) {
        // Handle messages come from the watch on an opened radio's handle.
        on_radio_handle(event, *reinterpret_cast<const DEV_BROADCAST_HANDLE*>(header));
    }
}

void WindowsBluetoothHost::on_interface(WPARAM event, const std::string& path) {
    std::lock_guard lock(mutex_);
    if (!started_) return;
    // A failed query-remove means the radio stays, so, like an arrival, it is reopened if it was
    // closed and announced again. An arrival for a radio already open is announced without
    // reopening it.
    if (event == DBT_DEVICEARRIVAL || event == DBT_DEVICEQUERYREMOVEFAILED) {
        // A radio that cannot be opened is not announced.
        if (radios_.count(path) == 0 && !open_radio_locked(path)) return;
        queue([path](IBluetoothHostListener& l) { l.onRadioArrival(path); });
    } else if (event == DBT_DEVICEQUERYREMOVE || event == DBT_DEVICEREMOVECOMPLETE) {
        // Each message of a removal is announced; a repeat finds nothing
        // left to close.
        close_radio_locked(path);
        queue([path](IBluetoothHostListener& l) { l.onRadioRemoval(path); });
    }
}

void WindowsBluetoothHost::on_radio_handle(WPARAM event, const DEV_BROADCAST_HANDLE& header) {
    std::lock_guard lock(mutex_);
    if (!started_) return;
    std::string radio;
    // Finds the open radio whose notification handle the message carries; messages for handles no
    // longer watched are dropped.
    for (const auto& [path, open] : radios_) {
        if (open.notification == header.dbch_hdevnotify) radio = path;
    }
    if (radio.empty()) return;
    if (event == DBT_DEVICEQUERYREMOVE || event == DBT_DEVICEREMOVECOMPLETE) {
        // The radio cannot leave while we hold it open.
        close_radio_locked(radio);
        queue([radio](IBluetoothHostListener& l) { l.onRadioRemoval(radio); });
        return;
    }
    // Only custom events remain to be decoded; all other handle events are ignored.
    if (event != DBT_CUSTOMEVENT) return;
    // One custom event can yield zero or more notices, each queued in order with the radio's path.
    for (const platform::BluetoothNotice& notice : platform::BluetoothApiRecords::customEvent(header)) {
        switch (notice.kind) {
            case platform::BluetoothNotice::Kind::Connected:
                // Notices capture copies of radio and notice, because they run later on the
                // monitor's thread.
                queue([radio, notice](IBluetoothHostListener& l) {
                    l.onDeviceConnected(radio, notice.address, notice.lowEnergy);
                });
                break;
            case platform::BluetoothNotice::Kind::Disconnected:
                queue([radio, notice](IBluetoothHostListener& l) { l.onDeviceDisconnected(radio, notice.address); });
                break;
            case platform::BluetoothNotice::Kind::Unpaired:
                queue([radio, notice](IBluetoothHostListener& l) { l.onDeviceUnpaired(radio, notice.address); });
                break;
        }
    }
}

// Called with mutex_ held. Opens the radio for overlapped reading and writing, shared with others,
// and has the window watch its handle so that custom events and removals arrive. Any failure
// leaves radios_ unchanged and closes the handle.
bool WindowsBluetoothHost::open_radio_locked(const std::string& path) {
    const std::wstring wide = platform::WideText::fromUtf8(path);
    platform::UniqueHandle handle(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_OVERLAPPED, nullptr));
    if (!handle.valid()) return false;
    Radio radio;
    // With no window yet (before start), the radio is kept unwatched.
    if (window_) {
        const HostResult<HDEVNOTIFY> watch = window_->watchHandle(handle.get());
        if (!watch.ok()) return false;
        radio.notification = *watch.value;
    }
    radio.handle = std::move(handle);
    // Replaces any entry already under the same path.
    radios_[path] = std::move(radio);
    return true;
}

// The notification is unwatched before the erase closes the handle; a path that is not open is
// ignored.
void WindowsBluetoothHost::close_radio_locked(const std::string& path) {
    const auto found = radios_.find(path);
    if (found == radios_.end()) return;
    if (window_) window_->unwatch(found->second.notification);
    radios_.erase(found);
}

}  // namespace devio
