/*
 * Turns device-change and power messages from a DeviceNotificationWindow into a queue of
 * HidMonitorEvents consumed by wait(). The window's callbacks push events under mutex_, and wait()
 * blocks on changed_ and pops them on the caller's thread. start() registers for the HID interface
 * class, and watchHandle registers single file handles whose removal is matched back to ids.
 * stop() unregisters everything and wakes waiters. With a Bluetooth host attached, its callback
 * only sets a flag, and wait() runs deliverNotices outside the lock.
 */
#include "devio/platform/windows/WindowsHidMonitor.h"

#include <dbt.h>
// Defines the interface class's GUID here rather than expecting a library to.
#include <initguid.h>
#include <hidclass.h>

#include "devio/platform/windows/HidApiRecords.h"
#include "devio/platform/windows/WindowsHidHandle.h"

namespace devio {

// Device-change and power messages are routed to the member handlers, which capture this; the
// destructor's stop() ends the window.
WindowsHidMonitor::WindowsHidMonitor(std::shared_ptr<WindowsBluetoothHost> bluetooth)
    : bluetooth_(std::move(bluetooth)),
      window_([this](WPARAM event, LPARAM data) { on_device_change(event, data); },
              [this](WPARAM event) { on_power(event); }) {}

WindowsHidMonitor::~WindowsHidMonitor() { stop(); }

HostResult<bool> WindowsHidMonitor::start() {
    {
        std::lock_guard lock(mutex_);
        // A non-null class registration means start already succeeded, so a second call reports
        // success without registering again.
        if (interfaces_ != nullptr) return HostResult<bool>::success(true);
    }
    const HostResult<bool> running = window_.start();
    if (!running.ok()) return running;
    const HostResult<HDEVNOTIFY> watch = window_.watchInterfaceClass(GUID_DEVINTERFACE_HID);
    if (!watch.ok()) {
        // A failed class registration stops the window again, so a failed start leaves nothing
        // running.
        window_.stop();
        return HostResult<bool>::failure(watch.error);
    }
    {
        std::lock_guard lock(mutex_);
        interfaces_ = *watch.value;
    }
    // The callback only sets a flag; the Bluetooth host's notices are delivered later from wait().
    if (bluetooth_) attached_ = bluetooth_->attachMonitor([this] { notices_waiting(); });
    return HostResult<bool>::success(true);
}

void WindowsHidMonitor::on_device_change(WPARAM event, LPARAM data) {
    // Only arrivals and completed removals become events; other device-change kinds are ignored.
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
        // Ids start at 1, so 0 means the notification handle matches no current watch and nothing
        // is queued.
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

void WindowsHidMonitor::on_power(WPARAM event) {
    if (event == PBT_APMRESUMEAUTOMATIC) push({HidMonitorEventKind::PowerResume, {}, 0});
}

void WindowsHidMonitor::push(HidMonitorEvent event) {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(event));
    changed_.notify_all();
}

void WindowsHidMonitor::notices_waiting() {
    std::lock_guard lock(mutex_);
    notices_ = true;
    changed_.notify_all();
}

HidMonitorEvent WindowsHidMonitor::wait() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // stopped_ takes precedence over queued events, so once stopped every wait returns
        // Stopped.
        changed_.wait(lock, [&] { return stopped_ || notices_ || !pending_.empty(); });
        if (stopped_) return {HidMonitorEventKind::Stopped, {}, 0};
        if (!notices_) break;
        notices_ = false;
        // The listener runs without our lock: it may watch handles.
        lock.unlock();
        bluetooth_->deliverNotices();
        lock.lock();
        // If delivering notices queued nothing, the loop waits again rather than popping an empty
        // queue.
        if (!pending_.empty()) break;
    }
    HidMonitorEvent event = std::move(pending_.front());
    pending_.pop_front();
    return event;
}

void WindowsHidMonitor::wake() { push({HidMonitorEventKind::Wake, {}, 0}); }

void WindowsHidMonitor::stop() {
    // Detaching first keeps the Bluetooth host from calling back into a monitor being torn down.
    if (bluetooth_ && attached_ != 0) bluetooth_->detachMonitor(attached_);
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
        // Unregistering happens under mutex_, so a concurrent watchHandle or handle-removal lookup
        // sees either the old map or the cleared one.
        for (const auto& [id, notify] : watches_) window_.unwatch(notify);
        watches_.clear();
        window_.unwatch(interfaces_);
        interfaces_ = nullptr;
    }
    window_.stop();
}

HostResult<HidNotificationId> WindowsHidMonitor::watchHandle(const std::shared_ptr<IHidHandle>& handle) {
    // Only WindowsHidHandle exposes the native file handle that handle notifications need; any
    // other implementation is refused with ERROR_INVALID_HANDLE.
    auto* windows = dynamic_cast<WindowsHidHandle*>(handle.get());
    if (windows == nullptr) return HostResult<HidNotificationId>::failure(ERROR_INVALID_HANDLE);
    const HostResult<HDEVNOTIFY> notify = window_.watchHandle(windows->native());
    if (!notify.ok()) return HostResult<HidNotificationId>::failure(notify.error);
    std::lock_guard lock(mutex_);
    // Ids grow from 1 and are not reused within one monitor.
    const HidNotificationId id = nextId_++;
    watches_[id] = *notify.value;
    return HostResult<HidNotificationId>::success(id);
}

void WindowsHidMonitor::unwatchHandle(HidNotificationId notification) {
    std::lock_guard lock(mutex_);
    const auto found = watches_.find(notification);
    // Unknown or already removed ids are ignored.
    if (found == watches_.end()) return;
    window_.unwatch(found->second);
    watches_.erase(found);
}

}  // namespace devio
