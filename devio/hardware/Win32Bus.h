#pragma once
// The library's primary bus: the HID nodes of the host. Lists them, turns the
// host's device-change notifications into PlugUnplug events on the bus's own
// thread, and serves its devices: it watches their open handles, closes a
// handle when its device leaves, and checks whether a device is still there.
// Create it with create(); keep it in a shared pointer.
// The name is a role, the host's HID bus: the code is host-neutral over IHidHost.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devio/base/Producer.h"
#include "devio/hardware/BusRequestQueue.h"
#include "devio/hardware/DeviceChangeHeader.h"
#include "devio/hardware/IBluetoothBus.h"
#include "devio/hardware/IHardwareBus.h"
#include "devio/hardware/IHardwareSecondaryBus.h"
#include "devio/platform/HidHost.h"

namespace devio {

class IBusOwner;

// The interface class that device-change headers carry for HID nodes.
extern const InterfaceClassId kHidInterfaceClass;

class Win32Bus : public IHardwareBus,
                 public Producer<IHardwareBus::PlugUnplug>,
                 public std::enable_shared_from_this<Win32Bus> {
public:
    struct Timing {
        // How long a starter waits for the bus thread to be ready.
        std::chrono::milliseconds start{5000};
        // How long a caller waits for a request run on the bus thread.
        std::chrono::milliseconds request{5000};
    };

    // Constructs and initialises; starts no thread.
    static std::shared_ptr<Win32Bus> create(std::weak_ptr<IBusOwner> owner, std::shared_ptr<IHidHost> host,
                                            Timing timing);
    static std::shared_ptr<Win32Bus> create(std::weak_ptr<IBusOwner> owner, std::shared_ptr<IHidHost> host);

    Win32Bus(std::weak_ptr<IBusOwner> owner, std::shared_ptr<IHidHost> host, Timing timing);
    ~Win32Bus() override;
    Win32Bus(const Win32Bus&) = delete;
    Win32Bus& operator=(const Win32Bus&) = delete;

    void init();
    // Starts the bus thread once. Throws DevioException when it cannot start.
    void lazyStart();

    std::vector<std::shared_ptr<IHardwareDevice>> devices() override;
    std::vector<std::shared_ptr<IBluetoothBus>> bluetooth_busses() override;
    bool needs_combiner() override { return true; }
    std::vector<std::shared_ptr<IHardwareSecondaryBus>> secondary_busses() override;

    // A bus that gets every device-change message after this bus handled it.
    void add_secondary_bus(std::shared_ptr<IHardwareSecondaryBus> bus);

    std::shared_ptr<IHidHost> host() const { return host_; }

    // Services for the bus's devices (blocking, any thread).
    HidNotificationId registerDeviceNotificationAndTakeOwnershipOfHandle(std::shared_ptr<IHidHandle> handle);
    void unregisterDeviceNotificationAndCloseTrackedHandle(HidNotificationId notification,
                                                           std::shared_ptr<IHidHandle> handle);
    bool verifyDeviceNotificationHandleOpen(HidNotificationId notification, const std::shared_ptr<IHidHandle>& handle);
    bool verify_device_exists(std::string path);
    void read_failed_with_disconnect_error(std::string path);

    // Hands one device-change message to the bus thread, as a host that sees
    // more than HID nodes delivers it, and waits until it was handled.
    // False when the bus is not running or the thread did not take it in time.
    bool post_device_change(unsigned event, DeviceChangeHeader header);

protected:
    bool on_subscribe(IHardwareBus::PlugUnplug* subscriber) override;

private:
    struct TrackedHandle {
        std::shared_ptr<IHidHandle> handle;
        bool closed = false;
    };
    // Outlives the bus when the bus is destroyed on its own thread.
    struct ThreadLife {
        std::atomic<bool> detached{false};
    };

    static void window_thread_static(Win32Bus* bus, std::shared_ptr<ThreadLife> life);
    void window_thread(const std::shared_ptr<ThreadLife>& life);
    bool handle_monitor_event(const HidMonitorEvent& event);
    void processDeviceChange(unsigned event, const DeviceChangeHeader* header);
    void forward_device_change(unsigned event, const DeviceChangeHeader* header);
    void closeTrackedHandle(HidNotificationId notification);
    HidNotificationId register_handle_worker(const std::shared_ptr<IHidHandle>& handle);
    void unregister_handle_worker(HidNotificationId notification, const std::shared_ptr<IHidHandle>& handle);
    void release_all_on_thread();
    void mark_thread_ended();
    bool on_bus_thread() const;
    bool run_on_bus_thread(BusRequestQueue::Task task);
    void report_unreported(const char* context);
    std::shared_ptr<IHardwareDevice> fresh_device(const std::string& path);
    std::vector<std::shared_ptr<IHardwareDevice>> enumerate_interfaces();

    const std::weak_ptr<IBusOwner> owner_;
    const std::shared_ptr<IHidHost> host_;
    const Timing timing_;

    std::mutex start_mutex_;
    bool started_ = false;
    bool start_failed_ = false;

    std::mutex state_mutex_;
    std::condition_variable state_changed_;
    bool window_started_ = false;
    bool thread_ended_ = false;
    bool stopping_ = false;
    std::shared_ptr<IHidMonitor> monitor_;
    std::thread thread_;
    std::atomic<std::thread::id> thread_id_{};
    std::shared_ptr<ThreadLife> life_ = std::make_shared<ThreadLife>();

    BusRequestQueue requests_;

    std::mutex tracked_mutex_;
    std::map<HidNotificationId, TrackedHandle> tracked_;

    std::mutex buses_mutex_;
    std::vector<std::shared_ptr<IBluetoothBus>> bluetooth_;
    std::vector<std::shared_ptr<IHardwareSecondaryBus>> secondary_;
};

}  // namespace devio
