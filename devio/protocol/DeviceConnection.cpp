/*
 * Tracks the device's connection and decides when to announce it. Hardware connect and disconnect
 * events, the manager's active changes, the two timers and wireless status reports all lead to
 * handle_connect or handle_disconnect. These update connected_ and announced_ and raise the
 * device's events. A connect is announced only while the session is active and after
 * ConfigurationOwner has settled the cookie; while the session is inactive, a configured device is
 * deactivated by a timer instead. Hardware subscriptions are made lazily under setup_lock_.
 */
#include "devio/protocol/DeviceConnection.h"

#include <chrono>
#include <optional>
#include <utility>

#include "devio/base/ThreadError.h"
#include "devio/log/xLog.h"
#include "devio/protocol/ConfigurationOwner.h"
#include "devio/protocol/DeviceExchange.h"
#include "devio/protocol/FirmwareCheck.h"
#include "devio/protocol/ReportRouter.h"

namespace devio {

namespace {

constexpr const char* kTag = "Device";

}  // namespace

DeviceConnection::DeviceConnection(std::shared_ptr<IHardwareDevice> hw, const std::shared_ptr<IDeviceManager>& manager,
                                   const DeviceTiming& timing, ReportRouter& router, DeviceExchange& exchange,
                                   ConfigurationOwner& config, FirmwareCheck& firmware, IDeviceEvents& events)
    : hw_(std::move(hw)),
      manager_(manager),
      timing_(timing),
      router_(router),
      exchange_(exchange),
      config_(config),
      firmware_(firmware),
      events_(events) {
    if (manager) active_.store(manager->is_active());
}

DeviceConnection::~DeviceConnection() { detach(); }

// ======================= wiring =======================

void DeviceConnection::attach_manager(const std::shared_ptr<IDeviceManager>& manager) {
    if (!manager) return;
    manager_ = manager;
    if (!Subscriber<IDeviceManager::ActiveChanged>::subscribe(manager, kDeliveryRunLoop, "Device::ActiveChanged")) {
        report_unreported("Device::initDevice subscribe(IDeviceManager::ActiveChanged)");
    }
    // Read after subscribing, so a change made in between is either seen here or delivered later.
    // onActiveChanged ignores a value equal to the stored one.
    active_.store(manager->is_active());
}

bool DeviceConnection::attach_deactivation_timer(std::shared_ptr<ITimer> timer) {
    return attach_timer(deactivation_timer_, std::move(timer));
}

bool DeviceConnection::attach_connect_retry_timer(std::shared_ptr<ITimer> timer) {
    return attach_timer(connect_retry_timer_, std::move(timer));
}

bool DeviceConnection::attach_timer(std::shared_ptr<ITimer>& slot, std::shared_ptr<ITimer> timer) {
    // A filled slot keeps its timer and the new one is dropped, so repeated setup keeps the first
    // timers.
    if (slot) return true;
    slot = std::move(timer);
    // Through the run loop: connection state is handled on one thread, and a
    // timer's thread never waits on an exchange that a disconnect would join.
    return Subscriber<ITimer::TimerEvent>::subscribe(slot, kDeliveryRunLoop, "Device::TimerEvent");
}

void DeviceConnection::detach() {
    // Events arrive on other threads: leave their producers before the timers stop.
    Subscriber<IHardwareDevice::Connect>::unsubscribe_all();
    Subscriber<IDeviceManager::ActiveChanged>::unsubscribe_all();
    Subscriber<IFeature1D4BWirelessStatus::Report>::unsubscribe_all();
    Subscriber<ITimer::TimerEvent>::unsubscribe_all();
    for (const auto& timer : {deactivation_timer_, connect_retry_timer_}) {
        if (timer) timer->stop();
    }
}

void DeviceConnection::remove() {
    removed_.store(true);
    {
        // Held so ensure_hardware_subscriptions and subscribe_read cannot interleave with the
        // unsubscribing. Both flags are cleared together, so a later subscribe starts afresh.
        std::lock_guard<std::mutex> guard(setup_lock_);
        Subscriber<IHardwareDevice::Connect>::unsubscribe(hw_);
        router_.Subscriber<IHardwareDevice::Read>::unsubscribe(hw_);
        subscribed_.store(false);
        read_subscribed_.store(false);
    }
    if (auto manager = manager_.lock()) Subscriber<IDeviceManager::ActiveChanged>::unsubscribe(manager);
    hw_->close();
}

void DeviceConnection::report_unreported(const char* context) {
    if (auto manager = manager_.lock()) manager->report_unreported_error(context);
}

// A device behind a receiver hears its connections and status reports on the
// receiver's read thread, where the exchanges they start would be refused (a
// blocking write there waits for a reply only that thread can read). The run
// loop takes them instead, one queue keeping their order.
int DeviceConnection::hardware_event_delivery(IHardwareDevice& hw) {
    return hw.bus_type() == kBusTypeReceiver ? kDeliveryRunLoop : kDeliveryImmediate;
}

bool DeviceConnection::ensure_hardware_subscriptions() {
    // Checked once without the lock and again under it, so two callers make the subscriptions only
    // once.
    if (subscribed_.load()) return true;
    std::lock_guard<std::mutex> guard(setup_lock_);
    if (subscribed_.load()) return true;
    // Connect is subscribed before the hardware state is read, so a connection that comes after
    // this check still reaches handle_connect.
    if (!Subscriber<IHardwareDevice::Connect>::subscribe(hw_, hardware_event_delivery(*hw_), "Device::Connect")) {
        report_unreported("Device::initDevice subscribe(IHardwareDevice::Connect)");
        // subscribed_ stays false, so the next call tries again.
        return false;
    }
    if (hw_->connected()) {
        if (!subscribe_read()) {
            report_unreported("Device::initDevice subscribe(IHardwareDevice::Read)");
            return false;
        }
        hw_->open();
        // A connected device counts as connected only while the session is active. Otherwise it
        // stays not connected until a later connect or a change to active.
        connected_.store(active_.load());
    } else {
        connected_.store(false);
    }
    subscribed_.store(true);
    return true;
}

// Under the setup lock.
bool DeviceConnection::subscribe_read() {
    if (read_subscribed_.load()) return true;
    // Reads use immediate delivery whatever the bus type, unlike connect events.
    if (!router_.Subscriber<IHardwareDevice::Read>::subscribe(hw_, kDeliveryImmediate, "Device::Read")) return false;
    read_subscribed_.store(true);
    return true;
}

void DeviceConnection::subscribe_writes() {
    std::lock_guard<std::mutex> guard(setup_lock_);
    // Subscribed once. A failure is only logged, and the next WriteReport subscription tries
    // again.
    if (write_subscribed_.load()) return;
    if (router_.Subscriber<IHardwareDevice::Write>::subscribe(hw_, kDeliveryImmediate, "Device::Write")) {
        write_subscribed_.store(true);
        xLogPrint(kTag, 2, "devio::Device::on_subscribe", "subscribed to write reports");
    } else {
        xLogPrint(kTag, 2, "devio::Device::on_subscribe", "could not subscribe to write reports, err=%d",
                  static_cast<int>(thread_error().err));
    }
}

bool DeviceConnection::connected() {
    ensure_hardware_subscriptions();
    const bool now = connected_.load();
    int expected = 0;
    // announced_ is 0 before anything is announced, 1 after disconnected and 2 after connected,
    // and only the first query sets it here. Example: asked while not connected, it becomes 1, and
    // a later settings-lost report is not raised until a connect sets 2.
    announced_.compare_exchange_strong(expected, now ? 2 : 1);
    return now;
}

// ======================= connection and disconnection =======================

void DeviceConnection::onConnect(std::shared_ptr<IHardwareDevice> /*device*/) { handle_connect(); }

void DeviceConnection::onDisconnect(std::shared_ptr<IHardwareDevice> /*device*/) { handle_disconnect(); }

void DeviceConnection::handle_connect() {
    constexpr const char* fn = "devio::Device::onConnect";
    xLogPrint(kTag, 2, fn, "-connect- pid=%04x begin...", hw_->pid());
    exchange_.lift_quarantine();
    // A device that was not connected at the first subscription has no read subscription yet, so
    // it is made here.
    if (!read_subscribed_.load()) {
        std::lock_guard<std::mutex> guard(setup_lock_);
        if (!subscribe_read()) report_unreported("Device::onConnect subscribe(IHardwareDevice::Read)");
    }
    if (connected_.load() && defer_connect(fn)) return;
    if (!active_.load()) return connect_while_inactive(fn);
    // The workaround is turned off at each active connect, before settle_connection reads the
    // cookie.
    if (exchange_.deactivate_workaround()) xLogPrint(kTag, 2, fn, "Deactivating brb workaround");
    const std::optional<bool> configuredByUs = config_.settle_connection();
    // Empty means the device went away while the cookie was read, so neither state nor
    // announcement changes.
    if (!configuredByUs) return;
    // Set before the event is raised, so a subscriber calling connected() sees true.
    connected_.store(true);
    announced_.store(2);
    xLogPrint(kTag, 2, fn, "-connect- sending connect pid %04x with device_configured_by_us = %d", hw_->pid(),
              *configuredByUs);
    events_.raise_connect(*configuredByUs);
    xLogPrint(kTag, 3, fn, "...Device::onConnect() pid=0x%x end.", hw_->pid());
}

// Nothing is announced while the session is inactive; a configured device is deactivated instead.
void DeviceConnection::connect_while_inactive(const char* fn) {
    if (config_.is_configured()) {
        xLogPrint(kTag, 2, fn, "inactive session, device configured, connect triggering deactivation");
        // The timer later runs perform_deactivate, which clears our cookie if the session is still
        // inactive.
        start_deactivation();
    } else {
        xLogPrint(kTag, 2, fn, "inactive session, device not configured, connect ignored");
    }
    xLogPrint(kTag, 3, fn, "...Device::onConnect() pid=0x%x end.", hw_->pid());
}

// A device that still sends reports has not really been away: handle its connection later.
bool DeviceConnection::defer_connect(const char* fn) {
    xLogPrint(kTag, 2, fn, "connect of already connected device");
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                             router_.last_report_time());
    xLogPrint(kTag, 2, fn, "its been %ld milliseconds since last report", static_cast<long>(since.count()));
    // Example: with connect_retry_delay at 1000 ms, a report 300 ms ago arms the retry and the
    // connect is handled when the timer fires. A report 1500 ms ago lets it proceed now.
    if (since >= timing_.connect_retry_delay) return false;
    xLogPrint(kTag, 2, fn, "time since last report less than a second, so delaying onConnect processing");
    arm_connect_retry();
    xLogPrint(kTag, 3, fn, "...Device::onConnect() pid=0x%x end.", hw_->pid());
    return true;
}

void DeviceConnection::arm_connect_retry() {
    // exchange arms the timer only once. The flag is cleared when the timer fires or at a
    // disconnect.
    if (!connect_retry_timer_ || connect_retry_armed_.exchange(true)) return;
    connect_retry_timer_->start(static_cast<int>(timing_.connect_retry_delay.count()));
}

void DeviceConnection::start_deactivation() {
    if (deactivation_timer_) deactivation_timer_->start(static_cast<int>(timing_.deactivation_delay.count()));
}

void DeviceConnection::handle_disconnect() {
    constexpr const char* fn = "devio::Device::onDisconnect";
    xLogPrint(kTag, 2, fn, "Device::onDisconnect enter, pid = 0x%x", hw_->pid());
    // Both timers stop, so neither a deactivation nor a deferred connect runs after the device
    // left.
    if (deactivation_timer_) deactivation_timer_->stop();
    if (connect_retry_timer_) connect_retry_timer_->stop();
    connect_retry_armed_.store(false);
    connected_.store(false);
    announced_.store(1);
    // Raised even when the device had not been announced as connected.
    events_.raise_disconnect();
    xLogPrint(kTag, 2, fn, "Device::onDisconnect exit, pid = 0x%x", hw_->pid());
}

// ======================= active state and configuration =======================

void DeviceConnection::onActiveChanged(bool active) {
    constexpr const char* fn = "devio::Device::onActiveChanged";
    xLogPrint(kTag, 3, fn, "Device::onActiveChanged(active = %d)", active);
    // exchange stores the new value and returns the old one, so a repeated value does nothing.
    if (active_.exchange(active) == active) return;
    xLogPrint(kTag, 2, fn, "Changed active state to %d", active);
    // Without subscriptions or a connected hardware device only active_ changes, and the next
    // connect uses it.
    if (!subscribed_.load() || !hw_->connected()) return;
    if (active) {
        xLogPrint(kTag, 2, fn, "Going active while device %04x is connected", hw_->pid());
        // Stopped so a pending deactivation does not clear the cookie of a device in a session
        // that is active again.
        if (deactivation_timer_) deactivation_timer_->stop();
        handle_connect();
    } else {
        xLogPrint(kTag, 2, fn, "Going inactive while device %04x is connected", hw_->pid());
        handle_disconnect();
        // Started after handle_disconnect, which stops the deactivation timer.
        if (config_.is_configured()) start_deactivation();
    }
}

void DeviceConnection::confirm_configuration() {
    constexpr const char* fn = "devio::Device::confirm_configuration";
    xLogPrint(kTag, 2, fn, "Device::confirm_configuration(pid = 0x%04x) begin...", hw_->pid());
    // Runs the connect path again so the cookie is checked and pending changes are replayed. An
    // inactive session or recent reports lead to the same outcomes as for a hardware connect.
    if (subscribed_.load() && hw_->connected()) handle_connect();
    xLogPrint(kTag, 2, fn, "Device::confirm_configuration(pid = 0x%04x) ...end", hw_->pid());
}

void DeviceConnection::perform_deactivate() {
    constexpr const char* fn = "devio::Device::perform_deactivate";
    xLogPrint(kTag, 2, fn, "Starting deactivation of device %04x", hw_->pid());
    // Checked again when the timer fires, since the session may have become active during the
    // delay.
    if (active_.load()) {
        xLogPrint(kTag, 2, fn, "Deactivation for device %04x skipped due to active_", hw_->pid());
        return;
    }
    if (!subscribed_.load() || !hw_->connected()) {
        xLogPrint(kTag, 2, fn, "Deactivation for device %04x skipped due to !hwdev->connected()", hw_->pid());
        return;
    }
    config_.deactivate();
}

void DeviceConnection::onTimerEvent(int id) {
    switch (id) {
    case kDeactivationTimerId: perform_deactivate(); return;
    case kConnectRetryTimerId:
        // Cleared before handle_connect so it can arm the retry again if reports are still recent.
        connect_retry_armed_.store(false);
        handle_connect();
        return;
    default: return;
    }
}

void DeviceConnection::onWirelessStatusEvent(bool reconnect, bool configNeeded, bool powerSwitch) {
    constexpr const char* fn = "devio::Device::onWirelessStatusEvent";
    xLogPrint(kTag, 2, fn, "enter, reconnect=%d, config_needed=%d, powerswitch=%d", reconnect, configNeeded,
              powerSwitch);
    if (!configNeeded) {
        xLogPrint(kTag, 2, fn, "exit, no config needed");
        return;
    }
    // The firmware check comes first and its result is unused. When the firmware changed, it
    // forgets the feature table and reply cache before the settings are judged.
    firmware_.do_fwcheck();
    const std::optional<bool> lost = config_.settings_lost();
    // Empty when the device went away and false when our settings survived; in both cases nothing
    // is raised.
    if (!lost || !*lost) return;
    // Only a device announced as connected can be told to have lost its settings.
    if (announced_.load() == 2) {
        xLogPrint(kTag, 2, fn, "reporting settings lost via an onDisconnect/onConnect sequence");
        events_.raise_settings_lost();
    } else {
        xLogPrint(kTag, 2, fn,
                  "Not reporting lost settings due to latest reported connected state being other than connected");
    }
    xLogPrint(kTag, 2, fn, "exit");
}

}  // namespace devio
