#pragma once
// How a protocol device is wired to the world around it: its subscriptions
// to the hardware device and the device manager, the connection state it
// announces, connections handled late when reports still arrive, the
// deactivation of a configured device while the session is inactive, and
// the wireless-status events of a device behind a receiver.

#include <atomic>
#include <memory>
#include <mutex>

#include "devio/base/IDeviceManager.h"
#include "devio/base/ITimer.h"
#include "devio/base/Subscriber.h"
#include "devio/features/IFeature1D4BWirelessStatus.h"
#include "devio/hardware/IHardwareDevice.h"
#include "devio/protocol/DeviceTiming.h"
#include "devio/protocol/IDeviceEvents.h"

namespace devio {

class ConfigurationOwner;
class DeviceExchange;
class FirmwareCheck;
class ReportRouter;

class DeviceConnection : public Subscriber<IHardwareDevice::Connect>,
                         public Subscriber<IDeviceManager::ActiveChanged>,
                         public Subscriber<ITimer::TimerEvent>,
                         public Subscriber<IFeature1D4BWirelessStatus::Report> {
public:
    static constexpr int kDeactivationTimerId = 0;
    static constexpr int kConnectRetryTimerId = 2;

    // router hears the hardware device's reads and writes.
    DeviceConnection(std::shared_ptr<IHardwareDevice> hw, const std::shared_ptr<IDeviceManager>& manager,
                     const DeviceTiming& timing, ReportRouter& router, DeviceExchange& exchange,
                     ConfigurationOwner& config, FirmwareCheck& firmware, IDeviceEvents& events);
    ~DeviceConnection() override;
    DeviceConnection(const DeviceConnection&) = delete;
    DeviceConnection& operator=(const DeviceConnection&) = delete;

    // Follows the manager's active state from now on.
    void attach_manager(const std::shared_ptr<IDeviceManager>& manager);
    // Each keeps the first timer it is given; false when it cannot hear it.
    bool attach_deactivation_timer(std::shared_ptr<ITimer> timer);
    bool attach_connect_retry_timer(std::shared_ptr<ITimer> timer);
    // Leaves every producer and stops the timers; no event is handled once this returns.
    void detach();
    // The device is gone: stops reading and closes the hardware device.
    void remove();

    // How connection and wireless-status events of hw are delivered.
    static int hardware_event_delivery(IHardwareDevice& hw);
    bool ensure_hardware_subscriptions();
    void subscribe_writes();
    void report_unreported(const char* context);

    // Also records that the state was announced.
    bool connected();
    bool removed() const { return removed_.load(); }
    bool active() const { return active_.load(); }
    bool connect_retry_pending() const { return connect_retry_armed_.load(); }
    std::weak_ptr<IDeviceManager> manager() const { return manager_; }

    void handle_connect();
    void handle_disconnect();
    void confirm_configuration();
    // Run by the deactivation timer.
    void perform_deactivate();

    void onConnect(std::shared_ptr<IHardwareDevice> device) override;
    void onDisconnect(std::shared_ptr<IHardwareDevice> device) override;
    void onActiveChanged(bool active) override;
    void onTimerEvent(int id) override;
    void onWirelessStatusEvent(bool reconnect, bool configNeeded, bool powerSwitch) override;

private:
    bool attach_timer(std::shared_ptr<ITimer>& slot, std::shared_ptr<ITimer> timer);
    bool subscribe_read();
    bool defer_connect(const char* fn);
    void connect_while_inactive(const char* fn);
    void arm_connect_retry();
    void start_deactivation();

    const std::shared_ptr<IHardwareDevice> hw_;
    std::weak_ptr<IDeviceManager> manager_;
    const DeviceTiming& timing_;
    ReportRouter& router_;
    DeviceExchange& exchange_;
    ConfigurationOwner& config_;
    FirmwareCheck& firmware_;
    IDeviceEvents& events_;

    std::atomic<bool> active_{true};
    std::atomic<bool> removed_{false};

    std::mutex setup_lock_;
    std::atomic<bool> subscribed_{false};
    std::atomic<bool> read_subscribed_{false};
    std::atomic<bool> write_subscribed_{false};
    std::atomic<bool> connected_{false};
    // What was last announced: 0 nothing, 1 disconnected, 2 connected.
    std::atomic<int> announced_{0};

    std::shared_ptr<ITimer> deactivation_timer_;
    std::shared_ptr<ITimer> connect_retry_timer_;
    std::atomic<bool> connect_retry_armed_{false};
};

}  // namespace devio
