/*
 * Builds the protocol device from its components and mostly forwards to them. IDevice calls and
 * hardware events go to the component that owns them, and the components call back through
 * IDeviceEvents to have the device raise its producers' events. Setup takes two steps: the
 * constructor only wires references, and initDevice stores the manager, makes the three timers and
 * reads the manager's settings. Teardown leaves every event source before the reply cache is
 * written and the members are destroyed.
 */
#include "devio/protocol/Device.h"

#include <cstdlib>

#include "devio/base/ConfigItem.h"
#include "devio/base/Timer.h"
#include "devio/log/xLog.h"

namespace devio {

namespace {

constexpr const char* kTag = "Device";

}  // namespace

// Members are built in their declaration order from Device.h, not in the order listed here. So
// firmware_, store_ and loader_ receive references to components built after them, and the store's
// lambda reaches firmware_ only when it is called. The manager is handed only to connection_.
Device::Device(std::shared_ptr<IDeviceManager> manager, std::shared_ptr<IHardwareDevice> hwdev, DeviceTiming timing)
    : hw_(std::move(hwdev)),
      timing_(timing),
      firmware_(*this, loader_, cache_, *this),
      store_(cache_, *hw_, timing_.cache_write_delay, [this] { return firmware_.firmware_info(); }),
      loader_(table_, *this, *this, exchange_, firmware_, cache_, connection_),
      exchange_(*hw_, timing_, table_, cache_, store_, firmware_, config_, connection_, *this),
      router_(table_, exchange_, connection_, *this),
      connection_(hw_, manager, timing_, router_, exchange_, config_, firmware_, *this) {}

Device::~Device() {
    xLogPrint(kTag, 2, "devio::Device::~Device", "Device::~Device() enter");
    // Deliveries stop first, so no report or timer callback runs on another thread while the cache
    // is written or the members are destroyed. connection_'s own destructor detaches once more
    // afterwards.
    leave_event_sources();
    // A dirty cache is written here directly, since the write timer's events have just been left.
    if (cache_.dirty()) store_.write_files();
    xLogPrint(kTag, 2, "devio::Device::~Device", "Device::~Device() exit");
}

void Device::leave_event_sources() {
    // Reports and timer events arrive on other threads: leave them before anything goes.
    router_.detach();
    connection_.detach();
    store_.detach();
}

// ======================= set-up =======================

void Device::initDevice(std::shared_ptr<IDeviceManager> manager) {
    constexpr const char* fn = "devio::Device::initDevice";
    xLogPrint(kTag, 2, fn, "Device::initDevice() enter");
    xLogPrint(kTag, 2, fn, "Device::initDevice enter, pid=0x%x", pid());
    connection_.attach_manager(manager);
    make_timers();
    // take_configuration reads the manager passed in here, so an empty manager leaves the
    // workaround off and turns the generic cache off.
    take_configuration(manager);
    xLogPrint(kTag, 2, fn, "Device::initDevice() exit");
}

void Device::make_timers() {
    // A second initDevice keeps the timers of the first.
    if (store_.has_timer()) return;
    if (!connection_.attach_deactivation_timer(std::make_shared<Timer>(kDeactivationTimerId))) {
        // A failed subscription is reported to the manager, and setup goes on to make the other
        // timers.
        connection_.report_unreported("Device::initDevice subscribe(deactivation_timer)");
    }
    if (!store_.attach_timer(std::make_shared<Timer>(kCacheWriteTimerId))) {
        connection_.report_unreported("Device::initDevice subscribe(cache_write_timer)");
    }
    if (!connection_.attach_connect_retry_timer(std::make_shared<Timer>(kConnectRetryTimerId))) {
        connection_.report_unreported("Device::initDevice subscribe(fw_check_timer)");
    }
}

void Device::take_configuration(const std::shared_ptr<IDeviceManager>& manager) {
    constexpr const char* fn = "devio::Device::initDevice";
    bool value = false;
    // The brb workaround is considered only for a device behind a receiver. config_get must both
    // succeed and yield true, so a missing setting leaves it off.
    if (bus_type() == kBusTypeReceiver) {
        if (manager && manager->config_get(kConfigBrbWorkaround, &value) && value) {
            exchange_.enable_workaround(true);
            xLogPrint(kTag, 3, fn, "This varnel device enabling the brb workaround, pid=0x%x", pid());
        } else {
            xLogPrint(kTag, 2, fn, "Varnel device but brb workaround disabled, pid=0x%x", pid());
        }
    }
    // Reset so that a true left by the first read cannot count as the generic-cache setting.
    value = false;
    const bool generic = manager && manager->config_get(kConfigGenericCache, &value) && value;
    store_.set_generic(generic);
    xLogPrint(kTag, 3, fn, generic ? "Enabled generic cache, pid=0x%x" : "Not enabling generic cache, pid=0x%x", pid());
}

void Device::uninitDevice() {
    xLogPrint(kTag, 2, "devio::Device::uninitDevice", "Device::uninitDevice() enter");
    // remove() marks the device removed, leaves the hardware connect and read events and the
    // manager's active events, and closes the hardware device. The timers keep running until the
    // event sources are left.
    connection_.remove();
    xLogPrint(kTag, 2, "devio::Device::uninitDevice", "Device::uninitDevice() exit");
}

// Both ends are included: lo=2, hi=5 gives 2 + rand()%4, so 2 to 5. hi must not be below lo, or
// the modulus is zero or negative.
int Device::random(int lo, int hi) { return lo + (std::rand() % (hi - lo + 1)); }

// ======================= exchanges and discovery =======================

bool Device::sendCommand(const std::vector<Byte>& request, bool blocking) {
    return exchange_.sendCommand(request, blocking);
}

bool Device::sendSynchronousCommandWithoutRetry(const std::vector<Byte>& request, std::vector<Byte>& reply,
                                                const std::vector<int>& matchList, bool beforeCommand) {
    return exchange_.sendSynchronousCommandWithoutRetry(request, reply, matchList, beforeCommand);
}

bool Device::sendSynchronousCommand(const std::vector<Byte>& request, std::vector<Byte>& reply, int useCache,
                                    const std::vector<int>& matchList) {
    return exchange_.sendSynchronousCommand(request, reply, useCache, matchList);
}

std::shared_ptr<IFeature> Device::load_feature(int featureId, bool useCache) {
    return loader_.load_feature(featureId, useCache);
}

bool Device::retry_load_feature_root() {
    xLogPrint(kTag, 2, "devio::Device::retry_load_feature_root", "Device::retry_load_feature_root");
    return loader_.load_feature_root(true);
}

// ======================= events from below =======================

void Device::onRead(std::vector<Byte> data, bool from_receiver, unsigned sys_error, unsigned length) {
    router_.onRead(std::move(data), from_receiver, sys_error, length);
}

void Device::onWrite(std::vector<Byte> data, ErrorCode err, unsigned sys_error) {
    router_.onWrite(std::move(data), err, sys_error);
}

void Device::onTimerEvent(int id) {
    // Every timer id goes to both components. connection_ acts only on its deactivation and
    // connect-retry ids.
    store_.onTimerEvent(id);
    connection_.onTimerEvent(id);
}

void Device::onWirelessStatusEvent(bool reconnect, bool configNeeded, bool powerSwitch) {
    connection_.onWirelessStatusEvent(reconnect, configNeeded, powerSwitch);
}

bool Device::on_subscribe(IDevice::Connect* /*subscriber*/) {
    xLogPrint(kTag, 2, "devio::Device::on_subscribe", "subscribing to connect");
    // The first Connect subscriber makes the hardware subscriptions so connection events start
    // flowing. A failure there is reported to the manager, and the subscription is accepted either
    // way.
    connection_.ensure_hardware_subscriptions();
    return true;
}

bool Device::on_subscribe(IDevice::WriteReport* /*subscriber*/) {
    connection_.subscribe_writes();
    return true;
}

// ======================= events raised =======================

void Device::raise_report(const std::vector<Byte>& report, unsigned sysError, unsigned length,
                          IDevice::ReportType type) {
    Producer<IDevice::Report>::produce(
        [report, sysError, length, type](IDevice::Report* s) { s->onReport(report, sysError, length, type); },
        "Device::Report::onReport");
}

void Device::raise_write_report(const std::vector<Byte>& report, ErrorCode code, unsigned sysError) {
    Producer<IDevice::WriteReport>::produce(
        [report, code, sysError](IDevice::WriteReport* s) { s->onWriteReport(report, code, sysError); },
        "Device::Report::onWriteReport");
}

void Device::raise_connect(bool configuredByUs) {
    // Raised from other threads, possibly while the last owner is letting go.
    const auto self = weak_from_this().lock();
    // An empty lock means no shared owner is left, so nothing is raised; the events below follow
    // the same rule.
    if (!self) return;
    Producer<IDevice::Connect>::produce(
        [self, configuredByUs](IDevice::Connect* s) { s->onConnect(self, configuredByUs); },
        "Device::Connect::onConnect");
}

void Device::raise_disconnect() {
    const auto self = weak_from_this().lock();
    if (!self) return;
    Producer<IDevice::Connect>::produce([self](IDevice::Connect* s) { s->onDisconnect(self); },
                                        "Device::Connect::onDisconnect");
}

void Device::raise_settings_lost() {
    const auto self = weak_from_this().lock();
    if (!self) return;
    // Lost settings are shown as a disconnect followed by a connect with configuredByUs false, in
    // that order.
    Producer<IDevice::Connect>::produce([self](IDevice::Connect* s) { s->onDisconnect(self); },
                                        "Device::Connect::onConnect");
    Producer<IDevice::Connect>::produce([self](IDevice::Connect* s) { s->onConnect(self, false); },
                                        "Device::Connect::onConnect");
}

void Device::raise_firmware_changed() {
    const auto self = weak_from_this().lock();
    if (!self) return;
    Producer<IDevice::Connect>::produce([self](IDevice::Connect* s) { s->onFirmwareChanged(self); },
                                        "Device::Connect::onFirmwareChanged");
}

void Device::raise_config_change() {
    Producer<IDevice::ConfigChange>::produce([](IDevice::ConfigChange* s) { s->onConfigChange(); },
                                             "Device::Report::onConfigChange");
}

// ======================= configuration =======================

bool Device::set_configured(std::shared_ptr<IFeature> feature) { return config_.set_configured(std::move(feature)); }

bool Device::set_pending(std::shared_ptr<IFeature> feature) { return config_.set_pending(std::move(feature)); }

bool Device::shutdown() {
    xLogPrint(kTag, 2, "devio::Device::shutdown", "Device::shutdown");
    return config_.shutdown();
}

void Device::forget() {
    constexpr const char* fn = "devio::Device::forget";
    xLogPrint(kTag, 2, fn, "Device::forget() enter");
    // Empties the feature table, both configuration lists and the reply cache. config_.forget may
    // raise onConfigChange before the cache is cleared.
    table_.forget();
    config_.forget();
    cache_.clear();
    xLogPrint(kTag, 2, fn, "Device::forget() exit");
}

}  // namespace devio
