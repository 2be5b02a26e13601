#pragma once
/// \file
/// The library facade, CDevio.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/Export.h"
#include "devio/base/IDeviceManager.h"
#include "devio/manager/ManagerFactories.h"
#include "devio/manager/TimerMaker.h"

namespace devio {

/// The library facade: the single entry point of devio. Forwards every
/// operation to the process's one device manager, which it makes on first use
/// and releases at shutdown, and is the run-loop queue that producers reach.
///
/// A program installs a host first (HidHostSetup), then uses instance():
/// turns on the kinds of device it wants (config_set()), subscribes to
/// RunLoopEvent and ArrivalRemoval on the device manager (the facade
/// converts to it), and calls call_event_from_runloop() on its run-loop
/// thread for each RunLoopEvent.
///
/// \par Threads
/// As IDeviceManager: the forwarded operations are called on the run-loop
/// thread, except those IDeviceManager names. set_factories(),
/// set_timer_maker() and getimpl() take the facade's own lock. reset() and
/// shutdown() release the device manager, destroyed on the calling thread
/// when nothing else holds it: call them on the run-loop thread, or once
/// that thread no longer runs items.
class DEVIO_API CDevio : public IDeviceManager {
public:
    /// The process's facade, constructed before main() runs. It registers its
    /// shutdown as an exit clean-up and is the queue producers deliver to.
    static CDevio& instance();

    /// A facade of its own (tests): registered nowhere; install it as the
    /// run-loop queue explicitly when producers should reach it.
    CDevio();
    ~CDevio() override;

    CDevio(const CDevio&) = delete;
    CDevio& operator=(const CDevio&) = delete;

    std::vector<std::shared_ptr<IDevice>> devices() override;
    std::vector<std::shared_ptr<IDevice>> devices_on_bus(std::shared_ptr<IHardwareBus> bus) override;
    int swid(int value) override;
    int swid() override;
    bool is_active() override;
    bool set_active(bool active) override;
    void report_unreported_error(const char* context) override;
    void enqueue_event_for_runloop(RunLoopItem item) override;
    void call_event_from_runloop() override;
    void remove_runloop_events(const void* subscriber, const void* producer_tag) override;
    void persistent_data_directory(std::string dir) override;
    bool config_default(unsigned item, bool* value) override;
    bool config_get(unsigned item, bool* value) override;
    bool config_set(unsigned item, bool value) override;
    bool connectToHardwareBusses() override;
    std::shared_ptr<IDevice> makeDevice(std::shared_ptr<IHardwareDevice> hwdev, bool plainDevice,
                                        int pid) override;
    /// For an ArrivalRemoval implementation that is not a Subscriber: it must
    /// call manual_unsubscribe before it is destroyed.
    virtual bool manual_subscribe(IDeviceManager::ArrivalRemoval* subscriber, int delivery);
    virtual void manual_unsubscribe(IDeviceManager::ArrivalRemoval* subscriber);

    /// What hosts subscribe to: the device manager (made on demand).
    operator std::shared_ptr<IDeviceManager>();
    /// The device manager, made on the first call; empty after shutdown
    /// (error 72) or destruction.
    std::shared_ptr<IDeviceManager> getimpl();
    /// From now on no device manager is made; the current one is released.
    void shutdown();
    /// Releases the device manager and discards its queued run-loop items.
    void reset();
    /// Whether a device manager exists now; never makes one.
    bool has_device_manager() { return existing() != nullptr; }

    /// What the next device manager builds its buses and devices with, and how
    /// it makes its retry timer. Set before first use.
    void set_factories(ManagerFactories factories);
    void set_timer_maker(TimerMaker make_timer);

private:
    struct GlobalTag {};
    explicit CDevio(GlobalTag);

    // The current device manager, never made here.
    std::shared_ptr<IDeviceManager> existing();
    static void shutdown_instance();

    std::shared_ptr<IDeviceManager> impl_;
    std::mutex lock_;
    bool shutting_down_ = false;
    std::atomic<bool> destroyed_{false};
    ManagerFactories factories_;
    TimerMaker make_timer_;
    const bool global_ = false;
};

}  // namespace devio
