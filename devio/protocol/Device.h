#pragma once
// The protocol device: the one path between the features of a device and
// its hardware device. Exchanges requests and replies (one at a time, across
// threads and processes), retries them, answers cacheable ones from memory,
// routes every input report, and keeps the feature table. Always held by a
// shared pointer; made by the device manager.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/base/IDeviceManager.h"
#include "devio/base/ITimer.h"
#include "devio/base/NamedMutex.h"
#include "devio/base/Producer.h"
#include "devio/base/Subscriber.h"
#include "devio/features/IFeature1D4BWirelessStatus.h"
#include "devio/hardware/IHardwareDevice.h"
#include "devio/protocol/ConfigurationOwner.h"
#include "devio/protocol/DeviceTiming.h"
#include "devio/protocol/FeatureTable.h"
#include "devio/protocol/IDevice.h"
#include "devio/protocol/PendingExchange.h"
#include "devio/protocol/ReplyCache.h"
#include "devio/protocol/SwidTracker.h"

namespace devio {

class Feature;

class Device : public IDevice,
               public Producer<IDevice::Report>,
               public Producer<IDevice::WriteReport>,
               public Producer<IDevice::Connect>,
               public Producer<IDevice::ConfigChange>,
               public Subscriber<IHardwareDevice::Read>,
               public Subscriber<IHardwareDevice::Write>,
               public Subscriber<IHardwareDevice::Connect>,
               public Subscriber<IDeviceManager::ActiveChanged>,
               public Subscriber<IFeature1D4BWirelessStatus::Report>,
               public Subscriber<ITimer::TimerEvent>,
               public std::enable_shared_from_this<Device> {
public:
    static constexpr int kDeactivationTimerId = 0;
    static constexpr int kCacheWriteTimerId = 1;
    static constexpr int kConnectRetryTimerId = 2;

    Device(std::shared_ptr<IDeviceManager> manager, std::shared_ptr<IHardwareDevice> hwdev, DeviceTiming timing = {});
    ~Device() override;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // ---- IDevice ----
    void initDevice(std::shared_ptr<IDeviceManager> manager) override;
    void uninitDevice() override;
    bool connected() override;
    bool removed() override { return removed_.load(); }
    int hardware_type() override { return hw_->bus_type(); }
    int bus_type() override { return hw_->bus_type(); }
    int device_number() override { return hw_->device_number(); }
    std::shared_ptr<IHardwareBus> bus() override { return hw_->bus(); }
    std::string path() override { return hw_->path(); }
    std::uint16_t pid() override { return hw_->pid(); }
    std::string name() override { return hw_->name(); }
    int swid() override;
    int receiver_counter() override { return hw_->receiver_counter(); }
    bool set_configured(std::shared_ptr<IFeature> feature) override;
    bool is_configured() override;
    bool set_pending(std::shared_ptr<IFeature> feature) override;
    bool has_pending() override;
    bool shutdown() override;
    void forget() override;
    std::weak_ptr<IDeviceManager> device_manager() override { return manager_; }
    std::shared_ptr<IFeature> feature_by_id(int featureId) override;
    std::vector<std::shared_ptr<IFeature>> features() override;
    bool sendCommand(const std::vector<Byte>& request, bool blocking) override;
    bool sendSynchronousCommand(const std::vector<Byte>& request, std::vector<Byte>& reply, int useCache,
                                const std::vector<int>& matchList) override;
    void abandon() override;
    bool retry_load_feature_root() override;
    int receiver_query() override { return hw_->receiver_query(); }
    void confirm_configuration() override;

    // lo + rand() % (hi - lo + 1).
    int random(int lo, int hi);

    // One exchange: write, then wait for the reply, an error reply or the deadline.
    bool sendSynchronousCommandWithoutRetry(const std::vector<Byte>& request, std::vector<Byte>& reply,
                                            const std::vector<int>& matchList, bool beforeCommand);

    // ---- feature table ----
    bool load_feature_root(bool retry);
    std::shared_ptr<IFeature> load_feature(int featureId, bool useCache);
    bool load_features();

    // ---- firmware identity ----
    // The identity string through feature 0x0003; "NotPresent" without it, empty on failure.
    std::string read_fwinfo(bool cached);
    bool load_fwinfo(bool checkLater);
    // False with FwVersionChanged (after forgetting the feature table and the
    // reply cache) when the device now runs other firmware.
    bool do_fwcheck();
    std::string firmware_info() const;

    // ---- reply cache ----
    // Where the reply-cache files live; setting it reads the device's file.
    void persistent_data_directory(const std::string& dir);
    std::string persistent_directory() const;
    void perform_cache_read();
    // Run by the cache-write timer and at destruction while the cache is dirty.
    void perform_cache_write();
    ReplyCache& reply_cache() { return cache_; }

    // Runs before an attempt that follows a timed-out one; false fails the
    // exchange. Replaces the default check, do_fwcheck().
    void set_firmware_check(std::function<bool()> check);
    void request_firmware_check() { firmware_check_needed_.store(true); }

    // ---- state readers ----
    bool quarantined() const { return quarantined_.load(); }
    bool abandoned() const { return abandoned_.load(); }
    bool need_ping() const { return need_ping_.load(); }
    bool active() const { return active_.load(); }
    bool workaround_enabled() const { return exchange_.workaround_enabled(); }
    bool workaround_active() const { return exchange_.workaround_active(); }
    std::uint16_t cookie() const { return config_.cookie(); }
    std::uint16_t old_cookie() const { return config_.old_cookie(); }
    bool connect_retry_pending() const { return connect_retry_armed_.load(); }
    std::shared_ptr<IHardwareDevice> hardware() const { return hw_; }
    const std::string& exchange_mutex_name() const { return mutex_name_; }
    const DeviceTiming& timing() const { return timing_; }
    std::chrono::steady_clock::time_point last_report_time() const;

    // ---- events from below ----
    void onRead(std::vector<Byte> data, bool from_receiver, unsigned sys_error, unsigned length) override;
    void onWrite(std::vector<Byte> data, ErrorCode err, unsigned sys_error) override;
    void onConnect(std::shared_ptr<IHardwareDevice> device) override;
    void onDisconnect(std::shared_ptr<IHardwareDevice> device) override;
    void onActiveChanged(bool active) override;
    void onTimerEvent(int id) override;
    void onWirelessStatusEvent(bool reconnect, bool configNeeded, bool powerSwitch) override;

    // Run by the deactivation timer.
    void perform_deactivate();
    // Raises IDevice::ConfigChange::onConfigChange.
    void raise_config_change();

protected:
    bool on_subscribe(IDevice::Connect* subscriber) override;
    bool on_subscribe(IDevice::WriteReport* subscriber) override;

private:
    enum class PingStep { Proceed, NextAttempt, Fail };

    // exchange
    bool send_failed(const std::vector<Byte>& request, const std::vector<int>& matchList);
    void send_flush_request();
    bool finish_exchange(const PendingExchange::Outcome& outcome, std::vector<Byte>& reply,
                         std::chrono::steady_clock::time_point start);
    bool finish_without_reply(std::chrono::steady_clock::time_point start);
    bool fail_exchange(ErrorCode code, std::uint32_t detail);
    void raise_write_failure(ErrorCode code);

    // retrying exchange
    bool answer_from_cache(const std::vector<Byte>& request, std::vector<Byte>& reply, int useCache);
    bool quarantine_due(int attempt) const;
    bool quarantine();
    PingStep ping_step(int attempt, const std::vector<Byte>& request);
    PingStep send_ping(const std::vector<Byte>& request, int attempt);
    void delay_before_ping(int attempt);
    bool run_firmware_check();
    void store_reply(const std::vector<Byte>& sent, const std::vector<Byte>& reply, int useCache);
    bool fail_hard();
    static bool soft_error(ErrorCode code);
    static bool soft_ping_error(ErrorCode code);

    // routing
    IDevice::ReportType classify(std::vector<Byte>& data, bool from_receiver);
    IDevice::ReportType classify_feature_notification(const std::vector<Byte>& data, bool& done);
    bool offer_to_exchange(const std::vector<Byte>& data);
    IDevice::ReportType classify_foreign(const std::vector<Byte>& data);
    void note_report();

    // feature table
    std::shared_ptr<Feature> feature_object_at(Byte index);
    bool table_empty() const { return table_.empty(); }
    std::shared_ptr<IFeature> make_feature(int featureId, Byte index, bool obsolete, bool hidden, bool engineering,
                                           int version);
    bool fail_root(const char* log, const char* message);
    void subscribe_wireless_status(const char* fn);
    bool firmware_check_changed(const std::string& previous, const std::string& current);

    // reply-cache files
    bool read_cache_file(const std::string& file, bool generic);
    void write_cache_file(const std::string& file, const char* logFormat);

    // connection
    bool ensure_hardware_subscriptions();
    bool subscribe_read();
    void handle_connect();
    void handle_disconnect();
    void report_unreported(const char* context);
    void make_timers();
    void take_configuration(const std::shared_ptr<IDeviceManager>& manager);
    void arm_cache_write();
    void arm_connect_retry();
    bool defer_connect(const char* fn);

    std::shared_ptr<IHardwareDevice> hw_;
    std::weak_ptr<IDeviceManager> manager_;
    const DeviceTiming timing_;
    const std::string mutex_name_;
    NamedMutex named_mutex_;
    // Serialises exchanges of this process even when the named mutex is unavailable.
    std::recursive_mutex exchange_serial_;
    PendingExchange exchange_;

    std::atomic<bool> silent_{false};
    std::atomic<bool> quarantined_{false};
    std::atomic<bool> abandoned_{false};
    std::atomic<bool> removed_{false};
    std::atomic<bool> need_ping_{false};
    std::atomic<bool> firmware_check_needed_{false};
    std::atomic<bool> active_{true};
    std::atomic<int> swid_{0};
    SwidTracker swids_;
    ReplyCache cache_;
    std::mutex cache_file_lock_;  // one cache file write at a time

    mutable std::mutex report_time_lock_;
    std::chrono::steady_clock::time_point last_report_{};

    FeatureTable table_;

    mutable std::mutex fw_lock_;
    std::string fwinfo_;
    int preferred_entity_ = 0;
    std::atomic<bool> fwcheck_running_{false};
    std::atomic<bool> wireless_subscribed_{false};

    mutable std::mutex settings_lock_;
    std::string directory_;
    std::function<bool()> firmware_check_;
    bool generic_cache_ = false;

    std::shared_ptr<ITimer> deactivation_timer_;
    std::shared_ptr<ITimer> cache_write_timer_;
    std::shared_ptr<ITimer> connect_retry_timer_;
    std::atomic<bool> cache_write_armed_{false};
    std::atomic<bool> connect_retry_armed_{false};

    std::mutex setup_lock_;
    std::atomic<bool> subscribed_{false};
    std::atomic<bool> read_subscribed_{false};
    std::atomic<bool> write_subscribed_{false};
    std::atomic<bool> connected_{false};
    std::atomic<int> announced_{0};

    ConfigurationOwner config_{*this};
};

}  // namespace devio
