#pragma once
// Turns hardware into protocol devices: builds the bus chain, follows plug
// events, keeps the live devices by path and announces arrivals and removals.
// Owns the library-wide state and the host's run-loop queue. Keep it in a
// shared pointer (the facade makes it).

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "devio/base/IDeviceManager.h"
#include "devio/base/ITimer.h"
#include "devio/base/Producer.h"
#include "devio/base/Subscriber.h"
#include "devio/hardware/IHardwareBus.h"
#include "devio/manager/ManagerFactories.h"
#include "devio/manager/TimerMaker.h"

namespace devio {

class DeviceManager : public IDeviceManager,
                      public Producer<IDeviceManager::ArrivalRemoval>,
                      public Producer<IDeviceManager::ActiveChanged>,
                      public Producer<IDeviceManager::UnreportedError>,
                      public Producer<IDeviceManager::RunLoopEvent>,
                      public Subscriber<IHardwareBus::PlugUnplug>,
                      public Subscriber<IDeviceManager::ActiveChanged>,
                      public Subscriber<ITimer::TimerEvent>,
                      public std::enable_shared_from_this<DeviceManager> {
public:
    // Makes the receiver retry timer; the default makes a Timer.
    using TimerMaker = devio::TimerMaker;

    static constexpr int kAddbusRetryTimerId = 1;
    static constexpr int kFirstRetryMs = 2000;
    static constexpr int kLastRetry = 9;

    // Without a bus factory no bus can be built (connectToHardwareBusses
    // fails); without a device factory no device is made.
    explicit DeviceManager(ManagerFactories factories = {}, TimerMaker make_timer = {});
    ~DeviceManager() override;

    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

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

    virtual bool addBus(std::shared_ptr<IHardwareBus> bus);
    virtual void removeBus(std::shared_ptr<IHardwareBus> bus);
    // Whether hwdev came through bus: its own, or one a filter passes through.
    static bool carries(const std::shared_ptr<IHardwareBus>& bus, const std::shared_ptr<IHardwareDevice>& hwdev);

    // Bus events (delivered through the run loop).
    void onPlug(std::shared_ptr<IHardwareDevice> hwdev) override;
    void onUnplug(std::shared_ptr<IHardwareDevice> hwdev) override;
    void onPowerChange(bool standBy) override;
    // Own ActiveChanged (run loop).
    void onActiveChanged(bool active) override;
    // Retry timer (run loop).
    void onTimerEvent(int id) override;

    void dumpDevices();

    // State readers for diagnostics and tests.
    bool initialised() const { return initialised_; }
    int retry_counter() const { return retry_counter_; }
    std::size_t pending_receiver_count() const { return pending_receivers_.size(); }
    const std::string& data_directory() const { return data_directory_; }
    std::size_t queued_event_count() const;

    // Runs lazy initialisation; true once the hardware is connected.
    bool lazyInitializeHardwareBusses();

    // Run-loop subscriptions to RunLoopEvent are refused: each wake-up would
    // queue another wake-up without end.
    bool subscribe(IDeviceManager::RunLoopEvent* subscriber, int delivery) override;

protected:
    bool on_subscribe(IDeviceManager::ArrivalRemoval* subscriber) override;
    void on_subscription_added(IDeviceManager::RunLoopEvent* subscriber, bool immediate) override;

private:
    struct PathLess {
        bool operator()(const std::shared_ptr<IHardwareDevice>& a, const std::shared_ptr<IHardwareDevice>& b) const;
    };
    using DeviceList = std::map<std::shared_ptr<IHardwareDevice>, std::shared_ptr<IDevice>, PathLess>;
    using BusSet = std::set<std::shared_ptr<IHardwareBus>>;

    std::shared_ptr<IDeviceManager> self();
    bool accepts(const std::shared_ptr<IHardwareDevice>& hwdev);
    bool item(unsigned index) const;
    void plug_receiver(const std::shared_ptr<IHardwareBus>& receiver);
    bool retry_pending_receivers();
    void give_up_receivers();
    void start_retry_timer(int ms);
    void wake_host();
    void produce_arrival_removal(bool arrival, const std::shared_ptr<IDevice>& device);

    const ManagerFactories factories_;
    TimerMaker make_timer_;

    bool initialised_ = false;
    std::atomic<int> swid_{0};
    std::atomic<bool> active_{true};
    bool active_subscribed_ = false;
    std::string data_directory_;
    std::atomic<bool> destructing_{false};

    std::deque<RunLoopItem> queue_;
    mutable std::mutex queue_lock_;
    int triggers_in_flight_ = 0;

    DeviceList device_list_;
    BusSet added_buses_;
    BusSet top_level_buses_;
    // Items 0..8 except 6, which is process-wide (GattBlocked.h).
    std::array<std::atomic<bool>, 9> config_{};

    std::shared_ptr<ITimer> retry_timer_;
    int retry_counter_ = 0;
    BusSet pending_receivers_;
};

}  // namespace devio
