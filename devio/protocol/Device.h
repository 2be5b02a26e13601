#pragma once
// The protocol device: the one path between the features of a device and
// its hardware device. Made of components that each keep one concern: the
// exchange of requests and replies, the routing of input reports, the
// feature table's discovery, the firmware check, the reply cache's files
// and the wiring to the hardware device and the manager. The device holds
// the state they share, raises their events and answers IDevice by asking
// them. Always held by a shared pointer; made by the device manager.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devio/base/IDeviceManager.h"
#include "devio/base/Producer.h"
#include "devio/hardware/IHardwareDevice.h"
#include "devio/protocol/ConfigurationOwner.h"
#include "devio/protocol/DeviceConnection.h"
#include "devio/protocol/DeviceExchange.h"
#include "devio/protocol/DeviceTiming.h"
#include "devio/protocol/FeatureTable.h"
#include "devio/protocol/FeatureTableLoader.h"
#include "devio/protocol/FirmwareCheck.h"
#include "devio/protocol/IDevice.h"
#include "devio/protocol/IDeviceEvents.h"
#include "devio/protocol/ReplyCache.h"
#include "devio/protocol/ReplyCacheStore.h"
#include "devio/protocol/ReportRouter.h"

namespace devio {

class Device : public IDevice,
               public Producer<IDevice::Report>,
               public Producer<IDevice::WriteReport>,
               public Producer<IDevice::Connect>,
               public Producer<IDevice::ConfigChange>,
               private IDeviceEvents,
               public std::enable_shared_from_this<Device> {
public:
    static constexpr int kDeactivationTimerId = DeviceConnection::kDeactivationTimerId;
    static constexpr int kCacheWriteTimerId = ReplyCacheStore::kWriteTimerId;
    static constexpr int kConnectRetryTimerId = DeviceConnection::kConnectRetryTimerId;

    Device(std::shared_ptr<IDeviceManager> manager, std::shared_ptr<IHardwareDevice> hwdev, DeviceTiming timing = {});
    ~Device() override;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // ---- IDevice ----
    void initDevice(std::shared_ptr<IDeviceManager> manager) override;
    void uninitDevice() override;
    bool connected() override { return connection_.connected(); }
    bool removed() override { return connection_.removed(); }
    int hardware_type() override { return hw_->bus_type(); }
    int bus_type() override { return hw_->bus_type(); }
    int device_number() override { return hw_->device_number(); }
    std::shared_ptr<IHardwareBus> bus() override { return hw_->bus(); }
    std::string path() override { return hw_->path(); }
    std::uint16_t pid() override { return hw_->pid(); }
    std::string name() override { return hw_->name(); }
    int swid() override { return exchange_.swid(); }
    int receiver_counter() override { return hw_->receiver_counter(); }
    bool set_configured(std::shared_ptr<IFeature> feature) override;
    bool is_configured() override { return config_.is_configured(); }
    bool set_pending(std::shared_ptr<IFeature> feature) override;
    bool has_pending() override { return config_.has_pending(); }
    bool shutdown() override;
    void forget() override;
    std::weak_ptr<IDeviceManager> device_manager() override { return connection_.manager(); }
    std::shared_ptr<IFeature> feature_by_id(int featureId) override { return loader_.feature_by_id(featureId); }
    std::vector<std::shared_ptr<IFeature>> features() override { return loader_.features(); }
    bool sendCommand(const std::vector<Byte>& request, bool blocking) override;
    bool sendSynchronousCommand(const std::vector<Byte>& request, std::vector<Byte>& reply, int useCache,
                                const std::vector<int>& matchList) override;
    void abandon() override { exchange_.abandon(); }
    bool retry_load_feature_root() override;
    int receiver_query() override { return hw_->receiver_query(); }
    void confirm_configuration() override { connection_.confirm_configuration(); }

    // lo + rand() % (hi - lo + 1).
    int random(int lo, int hi);

    // One exchange: write, then wait for the reply, an error reply or the deadline.
    bool sendSynchronousCommandWithoutRetry(const std::vector<Byte>& request, std::vector<Byte>& reply,
                                            const std::vector<int>& matchList, bool beforeCommand);

    // ---- feature table ----
    bool load_feature_root(bool retry) { return loader_.load_feature_root(retry); }
    std::shared_ptr<IFeature> load_feature(int featureId, bool useCache);
    bool load_features() { return loader_.load_features(); }

    // ---- firmware identity ----
    // The identity string through feature 0x0003; "NotPresent" without it, empty on failure.
    std::string read_fwinfo(bool cached) { return firmware_.read_fwinfo(cached); }
    bool load_fwinfo(bool checkLater) { return firmware_.load_fwinfo(checkLater); }
    // False with FwVersionChanged (after forgetting the feature table and the
    // reply cache) when the device now runs other firmware.
    bool do_fwcheck() { return firmware_.do_fwcheck(); }
    std::string firmware_info() const { return firmware_.firmware_info(); }

    // ---- reply cache ----
    // Where the reply-cache files live; setting it reads the device's file.
    void persistent_data_directory(const std::string& dir) { store_.set_directory(dir); }
    std::string persistent_directory() const { return store_.directory(); }
    void perform_cache_read() { store_.read_files(); }
    // Run by the cache-write timer and at destruction while the cache is dirty.
    void perform_cache_write() { store_.write_files(); }
    ReplyCache& reply_cache() { return cache_; }

    // Runs before an attempt that follows a timed-out one; false fails the
    // exchange. Replaces the default check, do_fwcheck().
    void set_firmware_check(std::function<bool()> check) { firmware_.set_check(std::move(check)); }
    void request_firmware_check() { firmware_.request(); }

    // ---- state readers ----
    bool quarantined() const { return exchange_.quarantined(); }
    bool abandoned() const { return exchange_.abandoned(); }
    bool need_ping() const { return exchange_.need_ping(); }
    bool active() const { return connection_.active(); }
    bool workaround_enabled() const { return exchange_.workaround_enabled(); }
    bool workaround_active() const { return exchange_.workaround_active(); }
    std::uint16_t cookie() const { return config_.cookie(); }
    std::uint16_t old_cookie() const { return config_.old_cookie(); }
    bool connect_retry_pending() const { return connection_.connect_retry_pending(); }
    std::shared_ptr<IHardwareDevice> hardware() const { return hw_; }
    const std::string& exchange_mutex_name() const { return exchange_.mutex_name(); }
    const DeviceTiming& timing() const { return timing_; }
    std::chrono::steady_clock::time_point last_report_time() const { return router_.last_report_time(); }

    // ---- events from below, as the components hear them ----
    void onRead(std::vector<Byte> data, bool from_receiver, unsigned sys_error, unsigned length);
    void onWrite(std::vector<Byte> data, ErrorCode err, unsigned sys_error);
    void onConnect(std::shared_ptr<IHardwareDevice> device) { connection_.onConnect(std::move(device)); }
    void onDisconnect(std::shared_ptr<IHardwareDevice> device) { connection_.onDisconnect(std::move(device)); }
    void onActiveChanged(bool active) { connection_.onActiveChanged(active); }
    void onTimerEvent(int id);
    void onWirelessStatusEvent(bool reconnect, bool configNeeded, bool powerSwitch);

    // Run by the deactivation timer.
    void perform_deactivate() { connection_.perform_deactivate(); }
    // Raises IDevice::ConfigChange::onConfigChange.
    void raise_config_change();
    // Raises the manager's unreported-error event from this thread's error record.
    void report_unreported(const char* context) { connection_.report_unreported(context); }

protected:
    // Stops every delivery from other threads (reports, writes, timers); waits
    // for one in progress. A subclass calls it first in its destructor, before
    // its own part is gone while a report is still being handled.
    void leave_event_sources();
    bool on_subscribe(IDevice::Connect* subscriber) override;
    bool on_subscribe(IDevice::WriteReport* subscriber) override;

private:
    // ---- IDeviceEvents ----
    std::weak_ptr<IDevice> handle() override { return weak_from_this(); }
    void raise_report(const std::vector<Byte>& report, unsigned sysError, unsigned length,
                      IDevice::ReportType type) override;
    void raise_write_report(const std::vector<Byte>& report, ErrorCode code, unsigned sysError) override;
    void raise_connect(bool configuredByUs) override;
    void raise_disconnect() override;
    void raise_settings_lost() override;
    void raise_firmware_changed() override;

    void make_timers();
    void take_configuration(const std::shared_ptr<IDeviceManager>& manager);

    const std::shared_ptr<IHardwareDevice> hw_;
    const DeviceTiming timing_;
    FeatureTable table_;
    ReplyCache cache_;
    ConfigurationOwner config_{*this};
    // The components refer to each other; none uses another before the device is made.
    FirmwareCheck firmware_;
    ReplyCacheStore store_;
    FeatureTableLoader loader_;
    DeviceExchange exchange_;
    ReportRouter router_;
    DeviceConnection connection_;
};

}  // namespace devio
