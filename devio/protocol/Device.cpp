#include "devio/protocol/Device.h"

#include <cstdlib>
#include <thread>

#include "devio/base/ConfigItem.h"
#include "devio/base/ThreadError.h"
#include "devio/base/Timer.h"
#include "devio/features/IFeature0000Root.h"
#include "devio/features/IFeature0001FeatureSet.h"
#include "devio/features/IFeature0003FirmwareInfo.h"
#include "devio/log/xLog.h"
#include "devio/protocol/ExchangeMutexName.h"
#include "devio/protocol/Feature.h"
#include "devio/protocol/FeatureRegistry.h"
#include "devio/protocol/FirmwareIdentity.h"
#include "devio/protocol/ReplyCacheFile.h"
#include "devio/protocol/TavroMessage.h"

namespace devio {

namespace {

constexpr const char* kTag = "Device";
constexpr const char* kTimeoutTag = "Timeout";

using Clock = std::chrono::steady_clock;

long elapsed_ms(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

}  // namespace

Device::Device(std::shared_ptr<IDeviceManager> manager, std::shared_ptr<IHardwareDevice> hwdev, DeviceTiming timing)
    : hw_(std::move(hwdev)),
      manager_(manager),
      timing_(timing),
      mutex_name_(ExchangeMutexName::for_device(hw_->pid(), hw_->bus_type())),
      named_mutex_(mutex_name_, false) {
    if (manager) active_.store(manager->is_active());
}

Device::~Device() {
    xLogPrint(kTag, 2, "devio::Device::~Device", "Device::~Device() enter");
    // Reports and timer events arrive on other threads: leave them before anything goes.
    Subscriber<IHardwareDevice::Read>::unsubscribe_all();
    Subscriber<IHardwareDevice::Write>::unsubscribe_all();
    Subscriber<IHardwareDevice::Connect>::unsubscribe_all();
    Subscriber<IDeviceManager::ActiveChanged>::unsubscribe_all();
    Subscriber<IFeature1D4BWirelessStatus::Report>::unsubscribe_all();
    Subscriber<ITimer::TimerEvent>::unsubscribe_all();
    for (const auto& timer : {deactivation_timer_, cache_write_timer_, connect_retry_timer_}) {
        if (timer) timer->stop();
    }
    if (cache_.dirty()) perform_cache_write();
    xLogPrint(kTag, 2, "devio::Device::~Device", "Device::~Device() exit");
}

// ======================= set-up =======================

void Device::initDevice(std::shared_ptr<IDeviceManager> manager) {
    constexpr const char* fn = "devio::Device::initDevice";
    xLogPrint(kTag, 2, fn, "Device::initDevice() enter");
    xLogPrint(kTag, 2, fn, "Device::initDevice enter, pid=0x%x", pid());
    if (manager) {
        manager_ = manager;
        if (!Subscriber<IDeviceManager::ActiveChanged>::subscribe(manager, kDeliveryRunLoop,
                                                                   "Device::ActiveChanged")) {
            report_unreported("Device::initDevice subscribe(IDeviceManager::ActiveChanged)");
        }
        active_.store(manager->is_active());
    }
    make_timers();
    take_configuration(manager);
    xLogPrint(kTag, 2, fn, "Device::initDevice() exit");
}

void Device::make_timers() {
    const struct {
        std::shared_ptr<ITimer>* timer;
        int id;
        const char* context;
    } timers[] = {
        {&deactivation_timer_, kDeactivationTimerId, "Device::initDevice subscribe(deactivation_timer)"},
        {&cache_write_timer_, kCacheWriteTimerId, "Device::initDevice subscribe(cache_write_timer)"},
        {&connect_retry_timer_, kConnectRetryTimerId, "Device::initDevice subscribe(fw_check_timer)"},
    };
    for (const auto& t : timers) {
        if (*t.timer) continue;
        *t.timer = std::make_shared<Timer>(t.id);
        if (!Subscriber<ITimer::TimerEvent>::subscribe(*t.timer, kDeliveryImmediate, "Device::TimerEvent")) {
            report_unreported(t.context);
        }
    }
}

void Device::take_configuration(const std::shared_ptr<IDeviceManager>& manager) {
    constexpr const char* fn = "devio::Device::initDevice";
    bool value = false;
    if (bus_type() == kBusTypeReceiver) {
        if (manager && manager->config_get(kConfigBrbWorkaround, &value) && value) {
            exchange_.enable_workaround(true);
            xLogPrint(kTag, 3, fn, "This varnel device enabling the brb workaround, pid=0x%x", pid());
        } else {
            xLogPrint(kTag, 2, fn, "Varnel device but brb workaround disabled, pid=0x%x", pid());
        }
    }
    value = false;
    const bool generic = manager && manager->config_get(kConfigGenericCache, &value) && value;
    {
        std::lock_guard<std::mutex> guard(settings_lock_);
        generic_cache_ = generic;
    }
    xLogPrint(kTag, 3, fn, generic ? "Enabled generic cache, pid=0x%x" : "Not enabling generic cache, pid=0x%x",
              pid());
}

void Device::uninitDevice() {
    xLogPrint(kTag, 2, "devio::Device::uninitDevice", "Device::uninitDevice() enter");
    removed_.store(true);
    {
        std::lock_guard<std::mutex> guard(setup_lock_);
        Subscriber<IHardwareDevice::Connect>::unsubscribe(hw_);
        Subscriber<IHardwareDevice::Read>::unsubscribe(hw_);
        subscribed_.store(false);
        read_subscribed_.store(false);
    }
    if (auto manager = manager_.lock()) Subscriber<IDeviceManager::ActiveChanged>::unsubscribe(manager);
    hw_->close();
    xLogPrint(kTag, 2, "devio::Device::uninitDevice", "Device::uninitDevice() exit");
}

void Device::report_unreported(const char* context) {
    if (auto manager = manager_.lock()) manager->report_unreported_error(context);
}

int Device::swid() {
    if (swid_.load() == 0) {
        if (auto manager = manager_.lock()) {
            int expected = 0;
            swid_.compare_exchange_strong(expected, manager->swid() & 0x0F);
        }
    }
    const int value = swid_.load();
    return value != 0 ? value : 15;
}

int Device::random(int lo, int hi) { return lo + (std::rand() % (hi - lo + 1)); }

// ======================= one exchange =======================

bool Device::sendCommand(const std::vector<Byte>& request, bool blocking) {
    constexpr const char* fn = "devio::Device::sendCommand";
    if (abandoned_.load()) {
        xLogPrint(kTag, 0, fn, "Device::sendCommand() - abandoned!");
        set_thread_error(Abandoned);
        return false;
    }
    if (removed_.load()) {
        xLogPrint(kTag, 0, fn, "Device::sendCommand() - removed!");
        set_thread_error(DeviceRemoved);
        return false;
    }
    if (!hw_->open()) {
        xLogPrint(kTag, 0, fn, "Device::sendCommand() - hardware device not open!");
        return false;
    }
    if (blocking && !ensure_hardware_subscriptions()) return false;
    if (!hw_->write(request, blocking)) {
        xLogPrint(kTag, 0, fn, "Device::sendCommand() - hwdev->write() failed, errcode = %d!",
                  static_cast<int>(thread_error().err));
        return false;
    }
    return true;
}

bool Device::sendSynchronousCommandWithoutRetry(const std::vector<Byte>& request, std::vector<Byte>& reply,
                                                const std::vector<int>& matchList, bool beforeCommand) {
    std::lock_guard<NamedMutex> named(named_mutex_);
    std::lock_guard<std::recursive_mutex> serial(exchange_serial_);
    if (swids_.switch_requested() && !table_empty()) {
        raise_write_failure(CommandRefused);
        return fail_exchange(CommandRefused, static_cast<std::uint32_t>(swid()));
    }
    if (beforeCommand) hw_->before_command();
    exchange_.begin(request, matchList);
    if (!sendCommand(request, true)) return send_failed(request, matchList);
    const Clock::time_point start = Clock::now();
    if (exchange_.workaround_active()) send_flush_request();
    const PendingExchange::Outcome outcome = exchange_.wait(start + timing_.exchange_timeout);
    exchange_.end(request, matchList);
    return finish_exchange(outcome, reply, start);
}

bool Device::send_failed(const std::vector<Byte>& request, const std::vector<int>& matchList) {
    constexpr const char* fn = "devio::Device::sendSynchronousCommandWithoutRetry";
    xLogPrint(kTag, 0, fn, "Device::sendSynchronousCommandWithoutRetry() - sendCommand failed!");
    const ThreadError failure = thread_error();
    if (!hw_->verify_connection_following_timeout()) {
        xLogPrint(kTag, 0, fn, "Device::sendSynchronousCommandWithoutRetry() - not connected after timeout!");
        set_thread_error(NotConnected);
        raise_write_failure(NotConnected);
    } else {
        set_thread_error(failure.err, failure.sys, failure.str);
    }
    exchange_.end(request, matchList);
    xLogPrint(kTag, 2, fn, "sendSynchronousCommandWithoutRetry returning error %d", static_cast<int>(thread_error().err));
    return false;
}

void Device::send_flush_request() {
    xLogPrint(kTag, 2, "devio::Device::sendSynchronousCommandWithoutRetry",
              "sendSynchronousCommandWithoutRetry brb workaround sending extra get protocol request to flush response");
    std::vector<Byte> flush(TavroMessage::kShortLength, 0);
    flush[3] = static_cast<Byte>(0x10 | swid());
    sendCommand(flush, false);
}

bool Device::finish_exchange(const PendingExchange::Outcome& outcome, std::vector<Byte>& reply,
                             Clock::time_point start) {
    constexpr const char* fn = "devio::Device::sendSynchronousCommandWithoutRetry";
    if (outcome.triggered) {
        xLogPrint(kTag, 2, fn, "Device::_initiated_brb_workaround, returning no response to trigger a quick retry");
        return fail_exchange(NoResponse, 0);
    }
    if (abandoned_.load()) {
        xLogPrint(kTag, 0, fn, "Device::sendSynchronousCommandWithoutRetry() - abandoned!");
        return fail_exchange(Abandoned, 0);
    }
    if (!outcome.reply) return finish_without_reply(start);
    if (TavroMessage::is_error_reply(*outcome.reply)) {
        const ErrorCode code = TavroMessage::error_code(*outcome.reply);
        raise_write_failure(code);
        return fail_exchange(code, TavroMessage::device_error_byte(*outcome.reply));
    }
    reply = *outcome.reply;
    xLogPrint(kTimeoutTag, 2, fn, "pid %04x elapsed command time %d ms", pid(), static_cast<int>(elapsed_ms(start)));
    return true;
}

bool Device::finish_without_reply(Clock::time_point start) {
    constexpr const char* fn = "devio::Device::sendSynchronousCommandWithoutRetry";
    xLogPrint(kTimeoutTag, 1, fn,
              "Device::sendSynchronousCommandWithoutRetry timeout, no response after %d ms, timeout was %d ms",
              static_cast<int>(elapsed_ms(start)), static_cast<int>(timing_.exchange_timeout.count()));
    if (hw_->verify_connection_following_timeout()) {
        xLogPrint(kTag, 0, fn, "Device::sendSynchronousCommandWithoutRetry() - no response!");
        raise_write_failure(NoResponse);
        return fail_exchange(NoResponse, 0);
    }
    xLogPrint(kTimeoutTag, 0, fn, "Device::sendSynchronousCommandWithoutRetry() - not connected after timeout!");
    raise_write_failure(NotConnected);
    return fail_exchange(NotConnected, 0);
}

bool Device::fail_exchange(ErrorCode code, std::uint32_t detail) {
    set_thread_error(code, detail);
    return false;
}

void Device::raise_write_failure(ErrorCode code) {
    if (!active_.load()) return;
    Producer<IDevice::WriteReport>::produce(
        [code](IDevice::WriteReport* s) { s->onWriteReport({}, code, 0); }, "Device::Report::onWriteReport");
}

void Device::abandon() {
    constexpr const char* fn = "devio::Device::abandon";
    xLogPrint(kTag, 2, fn, "Device::abandon enter");
    abandoned_.store(true);
    xLogPrint(kTag, 4, fn, "Device::abandon setting readCompleted_");
    exchange_.abandon();
    xLogPrint(kTag, 2, fn, "Device::abandon exit");
}

// ======================= the retrying exchange =======================

bool Device::sendSynchronousCommand(const std::vector<Byte>& request, std::vector<Byte>& reply, int useCache,
                                    const std::vector<int>& matchList) {
    constexpr const char* fn = "devio::Device::sendSynchronousCommand";
    xLogPrint(kTag, 2, fn, "sendSynchronousCommand enter, dev=%s", path().c_str());
    if (request.size() >= TavroMessage::kHeaderLength) {
        xLogPrint(kTag, 2, fn, "sendSynchronousCommand cmd starts with %02x %02x %02x %02x", request[0], request[1],
                  request[2], request[3]);
    }
    if (answer_from_cache(request, reply, useCache)) return true;
    if (quarantined_.load()) {
        xLogPrint(kTag, 2, fn, "device is quarantined, returning NotConnected");
        return fail_exchange(NotConnected, 0);
    }
    silent_.store(true);
    for (int attempt = 0; attempt <= timing_.max_tries; ++attempt) {
        if (quarantine_due(attempt)) return quarantine();
        const PingStep step = ping_step(attempt, request);
        if (step == PingStep::Fail) return false;
        if (step == PingStep::NextAttempt) continue;
        if (firmware_check_needed_.load() && !run_firmware_check()) return false;
        const std::vector<Byte> sent = table_empty() ? request : TavroMessage::with_swid(request, swid());
        if (sendSynchronousCommandWithoutRetry(sent, reply, matchList, true)) {
            xLogPrint(kTag, 2, fn, "sendSynchronousCommand exit (true, success)");
            store_reply(sent, reply, useCache);
            return true;
        }
        const ErrorCode code = thread_error().err;
        if (!soft_error(code)) {
            xLogPrint(kTag, 2, fn, "synchronous command hard error errcode=%d", static_cast<int>(code));
            return fail_hard();
        }
        xLogPrint(kTag, 2, fn, "synchronous command soft error errcode=%d, will ping and retry %d more times",
                  static_cast<int>(code), timing_.max_tries - attempt);
        need_ping_.store(true);
        if (code == NoResponse) firmware_check_needed_.store(true);
    }
    xLogPrint(kTag, 2, fn, "sendSynchronousCommand exit (false, NoResponse)");
    fail_hard();
    return fail_exchange(NoResponse, 0);
}

bool Device::answer_from_cache(const std::vector<Byte>& request, std::vector<Byte>& reply, int useCache) {
    constexpr const char* fn = "devio::Device::sendSynchronousCommand";
    if (useCache != 1 || !ReplyCache::cacheable(request)) return false;
    auto cached = cache_.lookup(request, swid());
    if (!cached) {
        xLogPrint(kTag, 2, fn, "requested command not in cache:");
        return false;
    }
    reply = std::move(*cached);
    xLogPrint(kTag, 2, fn, "sendSynchronousCommand exit (true, returning cached data)");
    return true;
}

bool Device::quarantine_due(int attempt) const {
    return attempt > timing_.silent_tries && silent_.load() && hw_->bus_type() != kBusTypeHost;
}

bool Device::quarantine() {
    xLogPrint(kTag, 2, "devio::Device::sendSynchronousCommand",
              "device was silent for %d tries, quarantining it until it reconnects", timing_.silent_tries);
    quarantined_.store(true);
    handle_disconnect();
    return fail_exchange(NotConnected, 0);
}

Device::PingStep Device::ping_step(int attempt, const std::vector<Byte>& request) {
    constexpr const char* fn = "devio::Device::sendSynchronousCommand";
    if (!need_ping_.exchange(false)) return PingStep::Proceed;
    xLogPrint(kTag, 2, fn, "need a ping");
    if (table_empty()) {
        xLogPrint(kTag, 2, fn, "not sending ping because device not feature based");
        return PingStep::Proceed;
    }
    if (attempt > 0) delay_before_ping(attempt);
    return send_ping(request, attempt);
}

void Device::delay_before_ping(int attempt) {
    xLogPrint(kTag, 2, "devio::Device::sendSynchronousCommand", "delaying before ping");
    const int spread = timing_.ping_random_ms > 0 ? std::rand() % timing_.ping_random_ms : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(spread + (timing_.ping_base_ms << attempt)));
}

Device::PingStep Device::send_ping(const std::vector<Byte>& request, int attempt) {
    constexpr const char* fn = "devio::Device::sendSynchronousCommand";
    xLogPrint(kTag, 2, fn, "sending ping");
    swid();  // the stored swid must exist before a switch replaces it
    swids_.apply_switch(swid_);
    const std::vector<Byte> ping{TavroMessage::kShortId, TavroMessage::at(request, 1), 0x00,
                                 static_cast<Byte>(0x10 | swid()), 0x00, 0x00, static_cast<Byte>(random(16, 255))};
    std::vector<Byte> scratch;
    if (!sendSynchronousCommandWithoutRetry(ping, scratch, {2}, false)) {
        const ErrorCode code = thread_error().err;
        if (!soft_ping_error(code)) {
            xLogPrint(kTag, 2, fn, "Device::sendSynchronousCommand exit (false, ping hard error %d)",
                      static_cast<int>(code));
            fail_hard();
            return PingStep::Fail;
        }
        xLogPrint(kTag, 2, fn, "on ping soft error errcode=%d, will ping and retry %d more times",
                  static_cast<int>(code), timing_.max_tries - attempt);
        need_ping_.store(true);
        return PingStep::NextAttempt;
    }
    xLogPrint(kTag, 2, fn, "ping successful");
    return need_ping_.load() ? PingStep::NextAttempt : PingStep::Proceed;
}

bool Device::run_firmware_check() {
    std::function<bool()> check;
    {
        std::lock_guard<std::mutex> guard(settings_lock_);
        check = firmware_check_;
    }
    if (check ? check() : do_fwcheck()) return true;
    const ThreadError failure = thread_error();
    xLogPrint(kTag, 2, "devio::Device::sendSynchronousCommand", "before sending command the fw check failed, err=%d",
              static_cast<int>(failure.err));
    fail_hard();
    set_thread_error(failure.err, failure.sys, failure.str);
    return false;
}

void Device::set_firmware_check(std::function<bool()> check) {
    std::lock_guard<std::mutex> guard(settings_lock_);
    firmware_check_ = std::move(check);
}

void Device::store_reply(const std::vector<Byte>& sent, const std::vector<Byte>& reply, int useCache) {
    if (useCache != 1 || !ReplyCache::cacheable(sent)) return;
    const int current = swid();
    if (TavroMessage::swid_of(sent) != current || TavroMessage::swid_of(reply) != current) return;
    cache_.store(sent, reply);
    arm_cache_write();
}

void Device::arm_cache_write() {
    if (!cache_write_timer_ || cache_write_armed_.exchange(true)) return;
    cache_write_timer_->start(static_cast<int>(timing_.cache_write_delay.count()));
}

bool Device::fail_hard() {
    config_.clear_cookie();
    return false;
}

bool Device::soft_error(ErrorCode code) {
    return code == NoResponse || code == 15 || code == 17 || code == 52 || code == WriteGenFailure ||
           code == CommandRefused;
}

bool Device::soft_ping_error(ErrorCode code) {
    return code == NoResponse || code == 52 || code == WriteGenFailure || code == CommandRefused;
}

// ======================= routing of input reports =======================

void Device::onRead(std::vector<Byte> data, bool from_receiver, unsigned sys_error, unsigned length) {
    note_report();
    const IDevice::ReportType type = classify(data, from_receiver);
    if (!active_.load()) return;
    Producer<IDevice::Report>::produce(
        [data, sys_error, length, type](IDevice::Report* s) { s->onReport(data, sys_error, length, type); },
        "Device::Report::onReport");
}

void Device::note_report() {
    {
        std::lock_guard<std::mutex> guard(report_time_lock_);
        last_report_ = Clock::now();
    }
    silent_.store(false);
}

std::chrono::steady_clock::time_point Device::last_report_time() const {
    std::lock_guard<std::mutex> guard(report_time_lock_);
    return last_report_;
}

IDevice::ReportType Device::classify(std::vector<Byte>& data, bool from_receiver) {
    constexpr const char* fn = "devio::Device::onRead";
    if (data.size() < TavroMessage::kShortLength) {
        xLogPrint(kTag, 1, fn, "Not processing short read report of %d bytes", static_cast<int>(data.size()));
        return Unhandled;
    }
    if (from_receiver) data[1] = TavroMessage::kDirectIndex;
    if (TavroMessage::is_10_notification(data[2])) {
        xLogPrint(kTag, 4, fn, "Report is a Tavro 1.0 notification");
        return Notification;
    }
    if (data[1] != TavroMessage::kDirectIndex && data[1] != 0x00) return Unhandled;
    const bool empty = table_empty();
    if (!empty) {
        bool done = false;
        const IDevice::ReportType type = classify_feature_notification(data, done);
        if (done) return type;
    } else if (data[2] >= 0x01 && data[2] <= 0x7F) {
        xLogPrint(kTag, 4, fn, "Report is a Tavro 1.0 notification or a Tavro 2.0 response/event for an unknown feature");
        return Unhandled;
    }
    if (offer_to_exchange(data)) return CommandResponse;
    if (empty) {
        xLogPrint(kTag, 4, fn, "Report is an unexpected Tavro 1.0 command response, ignoring");
        return OtherSoftwareResponse;
    }
    return classify_foreign(data);
}

IDevice::ReportType Device::classify_feature_notification(const std::vector<Byte>& data, bool& done) {
    if (TavroMessage::swid_of(data) != 0) return Unhandled;
    std::shared_ptr<Feature> feature = feature_object_at(data[2]);
    if (!feature) return Unhandled;
    xLogPrint(kTag, 4, "devio::Device::onRead", "Report is a Tavro 2.0 notification");
    if (active_.load()) feature->onFeatureReport(TavroMessage::function_of(data), TavroMessage::params_of(data));
    done = true;
    return Notification;
}

bool Device::offer_to_exchange(const std::vector<Byte>& data) {
    constexpr const char* fn = "devio::Device::onRead";
    const auto result = exchange_.offer(data, [this] { hw_->after_response(hw_->response_token()); });
    switch (result) {
    case PendingExchange::Offer::NotWaiting:
        xLogPrint(kTag, 4, fn, "No command in progress");
        return false;
    case PendingExchange::Offer::NoRequest:
        xLogPrint(kTag, 4, fn, "Command in progress, size is %d", 0);
        return false;
    case PendingExchange::Offer::ErrorResponse:
        xLogPrint(kTag, 4, fn, "Report is a Tavro error response");
        return true;
    case PendingExchange::Offer::Response:
        xLogPrint(kTag, 4, fn, "Report is a Tavro command response");
        return true;
    case PendingExchange::Offer::Stale:
        xLogPrint(kTag, 2, fn, "Response matches previous command. Activating brb workaround.");
        return true;
    case PendingExchange::Offer::HeaderMismatch:
        xLogPrint(kTag, 4, fn,
                  "Response with mismatched header does not complete our pending command. Continuing decoding... (!)");
        return false;
    case PendingExchange::Offer::PayloadMismatch:
        xLogPrint(kTag, 4, fn,
                  "Response with mismatched payload does not complete our pending command. Continuing decoding...");
        return false;
    }
    return false;
}

IDevice::ReportType Device::classify_foreign(const std::vector<Byte>& data) {
    constexpr const char* fn = "devio::Device::onRead";
    const int s = TavroMessage::swid_of(data);
    const int f = TavroMessage::function_of(data);
    if (data[2] == 0 && f == 1 && data[6] == 0) {
        xLogPrint(kTag, 4, fn, "Report is a protocol check response from other SW using swid 0x%x, ignoring", s);
        return OtherSoftwareResponse;
    }
    xLogPrint(kTag, 4, fn, "Report is a feature response from other SW using swid 0x%x", s);
    if (s == swid()) {
        xLogPrint(kTag, 4, fn, "Report is an unexpected command response with our swid 0x%x, so we will switch our swid",
                  s);
        swids_.request_switch();
        need_ping_.store(true);
    }
    swids_.note_foreign(s);
    std::shared_ptr<Feature> feature = feature_object_at(data[2]);
    if (!feature) {
        if (s != 0) {
            xLogPrint(kTag, 4, fn, "Report is a response to an unknown feature index %02x from other SW using swid 0x%x, ignoring",
                      data[2], s);
        } else {
            xLogPrint(kTag, 4, fn, "Report is a notif from an unknown feature at index %02x, ignoring", data[2]);
        }
    } else if (active_.load()) {
        feature->onUnexpectedResponse(static_cast<unsigned>(f), static_cast<unsigned>(s), TavroMessage::params_of(data));
    }
    return OtherSoftwareResponse;
}

void Device::onWrite(std::vector<Byte> data, ErrorCode err, unsigned sys_error) {
    if (!active_.load()) return;
    Producer<IDevice::WriteReport>::produce(
        [data, err, sys_error](IDevice::WriteReport* s) { s->onWriteReport(data, err, sys_error); },
        "Device::Report::onWriteReport");
}

// ======================= feature table =======================

std::shared_ptr<Feature> Device::feature_object_at(Byte index) {
    return std::dynamic_pointer_cast<Feature>(table_.at(index));
}

std::shared_ptr<IFeature> Device::make_feature(int featureId, Byte index, bool obsolete, bool hidden,
                                               bool engineering, int version) {
    std::shared_ptr<IFeature> feature = FeatureRegistry::makeFeature(featureId, index, weak_from_this());
    if (auto object = std::dynamic_pointer_cast<Feature>(feature)) {
        object->set_enumeration(obsolete, hidden, engineering, version);
    }
    table_.put(index, feature);
    return feature;
}

bool Device::fail_root(const char* log, const char* message) {
    xLogPrint(kTag, 2, "devio::Device::load_feature_root", "%s", log);
    set_thread_error(Failure, 0, message);
    return false;
}

bool Device::load_feature_root(bool retry) {
    constexpr const char* fn = "devio::Device::load_feature_root";
    if (retry) {
        xLogPrint(kTag, 2, fn, "Device::load_feature_root - retry was requested");
        table_.set_root_state(FeatureTable::RootNotTried);
    }
    if (table_.root_state() == FeatureTable::RootLoaded) {
        xLogPrint(kTag, 2, fn, "Device::load_feature_root - using previous true result (feature already loaded)");
        return true;
    }
    if (table_.root_state() == FeatureTable::RootNotTvr20) {
        xLogPrint(kTag, 2, fn, "Device::load_feature_root - using previous false result (NotTvr20)");
        set_thread_error(NotTvr20);
        return false;
    }
    xLogPrint(kTag, 2, fn, "Device::load_feature_root enter");
    std::shared_ptr<IFeature> root = FeatureRegistry::makeFeature(0x0000, 0, weak_from_this());
    if (!root) return fail_root("Device::load_feature_root exit (false, cannot create root feature)",
                                "cannot create root feature");
    auto typed = std::dynamic_pointer_cast<IFeature0000Root>(root);
    if (!typed) return fail_root("Device::load_feature_root exit (false, cannot cast root feature)",
                                 "load_feature_root cannot cast root feature");
    if (!typed->TargetSw(nullptr, nullptr)) {
        if (thread_error().err == device_error_10(1)) {
            table_.set_root_state(FeatureTable::RootNotTvr20);
            set_thread_error(NotTvr20, thread_error().sys);
            xLogPrint(kTag, 2, fn, "Device::load_feature_root exit (false, not TVR 2.0 device)");
        } else {
            xLogPrint(kTag, 2, fn, "Device::load_feature_root exit (false, error)");
        }
        return false;
    }
    table_.set_root_state(FeatureTable::RootLoaded);
    table_.put(0, root);
    xLogPrint(kTag, 2, fn, "Device::load_feature_root success, now need a ping");
    need_ping_.store(true);
    if (!load_fwinfo(!cache_.empty())) {
        xLogPrint(kTag, 2, fn, "load_feature_root failing (load_fwinfo failed)");
        return false;
    }
    if (bus_type() == kBusTypeReceiver) subscribe_wireless_status(fn);
    xLogPrint(kTag, 2, fn, "Device::load_feature_root exit (true, success)");
    return true;
}

void Device::subscribe_wireless_status(const char* fn) {
    auto status = feature<IFeature1D4BWirelessStatus>();
    if (!status) return;
    const bool subscribed =
        wireless_subscribed_.load() ||
        Subscriber<IFeature1D4BWirelessStatus::Report>::subscribe(status, kDeliveryImmediate, "Device::WirelessStatus");
    if (subscribed) wireless_subscribed_.store(true);
    xLogPrint(kTag, 2, fn, "Device::load_feature_root subscribing to 1d4b, ret=%d", subscribed);
}

std::shared_ptr<IFeature> Device::load_feature(int featureId, bool useCache) {
    constexpr const char* fn = "devio::Device::load_feature";
    xLogPrint(kTag, 2, fn, "Device::load_feature(0x%04x)", featureId);
    if (!load_feature_root(false)) return nullptr;
    if (featureId == 0) return table_.at(0);
    auto root = std::dynamic_pointer_cast<IFeature0000Root>(table_.at(0));
    if (!root) {
        set_thread_error(Failure, 0, "load_feature cannot cast root feature");
        return nullptr;
    }
    int index = 0;
    bool obsolete = false, hidden = false, engineering = false;
    int version = 0;
    if (!root->GetFeature(featureId, &index, &obsolete, &hidden, &engineering, &version, useCache)) return nullptr;
    if (index == 0) {
        set_thread_error(FeatureNotSupported);
        return nullptr;
    }
    return make_feature(featureId, static_cast<Byte>(index), obsolete, hidden, engineering, version);
}

std::shared_ptr<IFeature> Device::feature_by_id(int featureId) {
    xLogPrint(kTag, 2, "devio::Device::feature_by_id", "Device::feature_by_id(0x%04x)", featureId);
    if (auto found = table_.find(featureId)) return found;
    if (table_.all_loaded()) {
        set_thread_error(FeatureNotSupported);
        return nullptr;
    }
    return load_feature(featureId, true);
}

bool Device::load_features() {
    constexpr const char* fn = "devio::Device::load_features";
    xLogPrint(kTag, 2, fn, "Device::load_features()");
    if (!load_feature_root(false)) {
        xLogPrint(kTag, 2, fn, "Device::load_features fail (load_feature_root fail)");
        return false;
    }
    if (table_.all_loaded()) {
        xLogPrint(kTag, 2, fn, "Device::load_features success (all_features_loaded)");
        return true;
    }
    auto set = std::dynamic_pointer_cast<IFeature0001FeatureSet>(feature_by_id(IFeature0001FeatureSet::kFeatureId));
    if (!set) {
        xLogPrint(kTag, 2, fn, "Device::load_features fail (no IFeature0001FeatureSet)");
        return false;
    }
    int count = 0;
    if (!set->GetCount(&count)) {
        xLogPrint(kTag, 2, fn, "Device::load_features fail (no featureSet->GetCount)");
        return false;
    }
    for (int i = 2; i <= count; ++i) {
        int id = 0, version = 0;
        bool engineering = false, hidden = false, obsolete = false;
        if (!set->GetFeatureID(i, &id, &engineering, &hidden, &obsolete, &version)) {
            xLogPrint(kTag, 2, fn, "Device::load_features fail (no featureSet->GetFeatureID %d)", i);
            return false;
        }
        make_feature(id, static_cast<Byte>(i), obsolete, hidden, engineering, version);
    }
    table_.set_all_loaded(true);
    if (bus_type() == kBusTypeReceiver) subscribe_wireless_status(fn);
    xLogPrint(kTag, 2, fn, "Device::load_features success (%d features)", count);
    return true;
}

std::vector<std::shared_ptr<IFeature>> Device::features() {
    xLogPrint(kTag, 2, "devio::Device::features", "Device::features");
    if (!load_features()) return {};
    std::vector<std::shared_ptr<IFeature>> list = table_.list();
    if (list.empty()) ThreadError::clear();
    return list;
}

bool Device::retry_load_feature_root() {
    xLogPrint(kTag, 2, "devio::Device::retry_load_feature_root", "Device::retry_load_feature_root");
    return load_feature_root(true);
}

// ======================= firmware identity =======================

std::string Device::read_fwinfo(bool cached) {
    constexpr const char* fn = "devio::Device::read_fwinfo";
    xLogPrint(kTag, 2, fn, "read_fwinfo enter, cached=%d", cached);
    auto info = feature<IFeature0003FirmwareInfo>();
    if (!info) {
        if (thread_error().err == FeatureNotSupported) {
            xLogPrint(kTag, 2, fn, "read_fwinfo returning NotPresent");
            return "NotPresent";
        }
        xLogPrint(kTag, 2, fn, "read_fwinfo returning error=%d", static_cast<int>(thread_error().err));
        return {};
    }
    const int version = std::dynamic_pointer_cast<IFeature>(info) ? std::dynamic_pointer_cast<IFeature>(info)->version() : 0;
    int preferred = 0;
    {
        std::lock_guard<std::mutex> guard(fw_lock_);
        preferred = preferred_entity_;
    }
    const std::string identity = FirmwareIdentity::read(*info, version, preferred, cached);
    {
        std::lock_guard<std::mutex> guard(fw_lock_);
        preferred_entity_ = preferred;
    }
    if (identity.empty()) {
        xLogPrint(kTag, 2, fn, "read_fwinfo returning error=%d", static_cast<int>(thread_error().err));
    } else {
        xLogPrint(kTag, 2, fn, "read_fwinfo returning %s", identity.c_str());
    }
    return identity;
}

std::string Device::firmware_info() const {
    std::lock_guard<std::mutex> guard(fw_lock_);
    return fwinfo_;
}

bool Device::load_fwinfo(bool checkLater) {
    if (!firmware_info().empty()) return true;
    const std::string identity = read_fwinfo(true);
    if (identity.empty()) return false;
    {
        std::lock_guard<std::mutex> guard(fw_lock_);
        fwinfo_ = identity;
    }
    if (checkLater) firmware_check_needed_.store(true);
    if (!connected()) return true;
    if (!do_fwcheck()) {
        xLogPrint(kTag, 2, "devio::Device::load_fwinfo", "load_fwinfo failing (do_fwcheck failed)");
        return false;
    }
    return true;
}

bool Device::do_fwcheck() {
    constexpr const char* fn = "devio::Device::do_fwcheck";
    xLogPrint(kTag, 2, fn, "do_fwcheck entry");
    const std::string previous = firmware_info();
    if (previous.empty()) {
        xLogPrint(kTag, 2, fn, "do_fwcheck exit, true, skipping check due to initial fwinfo not read yet");
        return true;
    }
    if (fwcheck_running_.exchange(true)) {
        xLogPrint(kTag, 2, fn, "do_fwcheck exit, true, skipping check due to being recursively called");
        return true;
    }
    std::string current = read_fwinfo(false);
    if (current.empty()) {
        xLogPrint(kTag, 2, fn, "do_fwcheck error reading fw info, err=%d", static_cast<int>(thread_error().err));
        if (!load_feature(IFeature0003FirmwareInfo::kFeatureId, false)) {
            xLogPrint(kTag, 2, fn, "do_fwcheck exit, false, error loading 0x0003 feature, err=%d",
                      static_cast<int>(thread_error().err));
            fwcheck_running_.store(false);
            return false;
        }
        current = read_fwinfo(false);
    }
    fwcheck_running_.store(false);
    if (current.empty()) {
        xLogPrint(kTag, 2, fn, "do_fwcheck exit, false, error reading fw info, err=%d",
                  static_cast<int>(thread_error().err));
        return false;
    }
    firmware_check_needed_.store(false);
    if (current == previous) {
        xLogPrint(kTag, 2, fn, "do_fwcheck exit, true, fw version matched (%s)", current.c_str());
        return true;
    }
    return firmware_check_changed(previous, current);
}

bool Device::firmware_check_changed(const std::string& previous, const std::string& current) {
    forget();
    {
        std::lock_guard<std::mutex> guard(fw_lock_);
        fwinfo_.clear();
    }
    cache_.set_dirty(true);
    auto self = shared_from_this();
    Producer<IDevice::Connect>::produce([self](IDevice::Connect* s) { s->onFirmwareChanged(self); },
                                        "Device::Connect::onFirmwareChanged");
    xLogPrint(kTag, 2, "devio::Device::do_fwcheck", "do_fwcheck exit, false, FwVersionChanged (old=%s new=%s)",
              previous.c_str(), current.c_str());
    set_thread_error(FwVersionChanged);
    return false;
}

// ======================= reply cache =======================

void Device::persistent_data_directory(const std::string& dir) {
    xLogPrint(kTag, 2, "devio::Device::persistent_data_directory", "Device::persistent_data_directory(%s)", dir.c_str());
    if (dir.empty()) return;
    {
        std::lock_guard<std::mutex> guard(settings_lock_);
        directory_ = dir;
    }
    perform_cache_read();
}

std::string Device::persistent_directory() const {
    std::lock_guard<std::mutex> guard(settings_lock_);
    return directory_;
}

void Device::perform_cache_read() {
    constexpr const char* fn = "devio::Device::perform_cache_read";
    const std::string dir = persistent_directory();
    xLogPrint(kTag, 2, fn, "Device::perform_cache_read enter persistent_path=%s", dir.c_str());
    if (dir.empty()) {
        xLogPrint(kTag, 2, fn, "data cache dir is empty");
        return;
    }
    bool generic = false;
    {
        std::lock_guard<std::mutex> guard(settings_lock_);
        generic = generic_cache_;
    }
    const std::string file = ReplyCacheFile::device_file(dir, pid(), path());
    xLogPrint(kTag, 2, fn, "Device::perform_cache_read reading file %s", file.c_str());
    if (!read_cache_file(file, false)) {
        if (!generic) {
            xLogPrint(kTag, 2, fn, "cache file does not exist");
        } else {
            const std::string genericFile = ReplyCacheFile::generic_file(dir, pid());
            xLogPrint(kTag, 2, fn, "file does not exist, trying generic file %s", genericFile.c_str());
            if (!read_cache_file(genericFile, true)) xLogPrint(kTag, 2, fn, "generic file does not exist either");
        }
    }
    xLogPrint(kTag, 2, fn, "Device::perform_cache_read exit");
}

// False only when the file is missing; a rejected file counts as read (and is replaced later).
bool Device::read_cache_file(const std::string& file, bool generic) {
    constexpr const char* fn = "devio::Device::perform_cache_read";
    ReplyCacheFile::Loaded loaded = ReplyCacheFile::load(file);
    if (loaded.state == ReplyCacheFile::Loaded::State::Missing) return false;
    if (loaded.state == ReplyCacheFile::Loaded::State::Rejected) {
        xLogPrint(kTag, 1, fn, "cache file %s ignored: %s", file.c_str(), loaded.problem.c_str());
        cache_.set_dirty(true);
        return true;
    }
    if (generic) cache_.set_dirty(true);
    const std::string current = firmware_info();
    if (!current.empty() && current != loaded.document.fw) {
        xLogPrint(kTag, 2, fn, "cache is incorrect version (%s != %s)... invalidating", loaded.document.fw.c_str(),
                  current.c_str());
        cache_.set_dirty(true);
        return true;
    }
    cache_.merge(loaded.document.entries);
    return true;
}

void Device::perform_cache_write() {
    constexpr const char* fn = "devio::Device::perform_cache_write";
    // The timer and an explicit write may meet: the later snapshot must land last.
    std::lock_guard<std::mutex> writing(cache_file_lock_);
    cache_.take_dirty();
    const std::string dir = persistent_directory();
    if (dir.empty()) {
        xLogPrint(kTag, 2, fn, "perform_cache_write: feature cache path is empty");
        return;
    }
    if (firmware_info().empty()) {
        xLogPrint(kTag, 2, fn, "perform_cache_write: fwinfo is empty");
        return;
    }
    write_cache_file(ReplyCacheFile::device_file(dir, pid(), path()), "wrote feature cache to file %s");
    bool generic = false;
    {
        std::lock_guard<std::mutex> guard(settings_lock_);
        generic = generic_cache_;
    }
    if (generic) write_cache_file(ReplyCacheFile::generic_file(dir, pid()), "wrote feature cache to generic file %s");
}

void Device::write_cache_file(const std::string& file, const char* logFormat) {
    constexpr const char* fn = "devio::Device::perform_cache_write";
    const ReplyCacheFile::Document document{firmware_info(), path(), cache_.entries()};
    std::string problem;
    if (ReplyCacheFile::save(file, document, problem)) {
        xLogPrint(kTag, 2, fn, logFormat, file.c_str());
    } else {
        xLogPrint(kTag, 1, fn, "could not write feature cache: %s", problem.c_str());
    }
}

void Device::onTimerEvent(int id) {
    switch (id) {
    case kCacheWriteTimerId:
        cache_write_armed_.store(false);
        perform_cache_write();
        return;
    case kDeactivationTimerId:
        perform_deactivate();
        return;
    case kConnectRetryTimerId:
        connect_retry_armed_.store(false);
        handle_connect();
        return;
    default:
        return;
    }
}

// ======================= connection and configuration =======================

bool Device::on_subscribe(IDevice::Connect* /*subscriber*/) {
    xLogPrint(kTag, 2, "devio::Device::on_subscribe", "subscribing to connect");
    ensure_hardware_subscriptions();
    return true;
}

bool Device::on_subscribe(IDevice::WriteReport* /*subscriber*/) {
    std::lock_guard<std::mutex> guard(setup_lock_);
    if (write_subscribed_.load()) return true;
    if (Subscriber<IHardwareDevice::Write>::subscribe(hw_, kDeliveryImmediate, "Device::Write")) {
        write_subscribed_.store(true);
        xLogPrint(kTag, 2, "devio::Device::on_subscribe", "subscribed to write reports");
    } else {
        xLogPrint(kTag, 2, "devio::Device::on_subscribe", "could not subscribe to write reports, err=%d",
                  static_cast<int>(thread_error().err));
    }
    return true;
}

bool Device::ensure_hardware_subscriptions() {
    if (subscribed_.load()) return true;
    std::lock_guard<std::mutex> guard(setup_lock_);
    if (subscribed_.load()) return true;
    if (!Subscriber<IHardwareDevice::Connect>::subscribe(hw_, kDeliveryImmediate, "Device::Connect")) {
        report_unreported("Device::initDevice subscribe(IHardwareDevice::Connect)");
        return false;
    }
    if (hw_->connected()) {
        if (!subscribe_read()) {
            report_unreported("Device::initDevice subscribe(IHardwareDevice::Read)");
            return false;
        }
        hw_->open();
        connected_.store(active_.load());
    } else {
        connected_.store(false);
    }
    subscribed_.store(true);
    return true;
}

bool Device::subscribe_read() {
    if (read_subscribed_.load()) return true;
    if (!Subscriber<IHardwareDevice::Read>::subscribe(hw_, kDeliveryImmediate, "Device::Read")) return false;
    read_subscribed_.store(true);
    return true;
}

bool Device::connected() {
    ensure_hardware_subscriptions();
    const bool now = connected_.load();
    int expected = 0;
    announced_.compare_exchange_strong(expected, now ? 2 : 1);
    return now;
}

void Device::onConnect(std::shared_ptr<IHardwareDevice> /*device*/) { handle_connect(); }

void Device::onDisconnect(std::shared_ptr<IHardwareDevice> /*device*/) { handle_disconnect(); }

void Device::handle_connect() {
    constexpr const char* fn = "devio::Device::onConnect";
    xLogPrint(kTag, 2, fn, "-connect- pid=%04x begin...", pid());
    quarantined_.store(false);
    if (!read_subscribed_.load()) {
        std::lock_guard<std::mutex> guard(setup_lock_);
        if (!subscribe_read()) report_unreported("Device::onConnect subscribe(IHardwareDevice::Read)");
    }
    if (connected_.load() && defer_connect(fn)) return;
    if (!active_.load()) {
        if (is_configured()) {
            xLogPrint(kTag, 2, fn, "inactive session, device configured, connect triggering deactivation");
            if (deactivation_timer_) deactivation_timer_->start(static_cast<int>(timing_.deactivation_delay.count()));
        } else {
            xLogPrint(kTag, 2, fn, "inactive session, device not configured, connect ignored");
        }
        xLogPrint(kTag, 3, fn, "...Device::onConnect() pid=0x%x end.", pid());
        return;
    }
    if (exchange_.deactivate_workaround()) xLogPrint(kTag, 2, fn, "Deactivating brb workaround");
    const std::optional<bool> configuredByUs = config_.settle_connection();
    if (!configuredByUs) return;
    connected_.store(true);
    announced_.store(2);
    xLogPrint(kTag, 2, fn, "-connect- sending connect pid %04x with device_configured_by_us = %d", pid(),
              *configuredByUs);
    auto self = shared_from_this();
    const bool byUs = *configuredByUs;
    Producer<IDevice::Connect>::produce([self, byUs](IDevice::Connect* s) { s->onConnect(self, byUs); },
                                        "Device::Connect::onConnect");
    xLogPrint(kTag, 3, fn, "...Device::onConnect() pid=0x%x end.", pid());
}

bool Device::defer_connect(const char* fn) {
    xLogPrint(kTag, 2, fn, "connect of already connected device");
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_report_time());
    xLogPrint(kTag, 2, fn, "its been %ld milliseconds since last report", static_cast<long>(since.count()));
    if (since >= timing_.connect_retry_delay) return false;
    xLogPrint(kTag, 2, fn, "time since last report less than a second, so delaying onConnect processing");
    arm_connect_retry();
    xLogPrint(kTag, 3, fn, "...Device::onConnect() pid=0x%x end.", pid());
    return true;
}

void Device::arm_connect_retry() {
    if (!connect_retry_timer_ || connect_retry_armed_.exchange(true)) return;
    connect_retry_timer_->start(static_cast<int>(timing_.connect_retry_delay.count()));
}

void Device::handle_disconnect() {
    constexpr const char* fn = "devio::Device::onDisconnect";
    xLogPrint(kTag, 2, fn, "Device::onDisconnect enter, pid = 0x%x", pid());
    if (deactivation_timer_) deactivation_timer_->stop();
    if (connect_retry_timer_) connect_retry_timer_->stop();
    connect_retry_armed_.store(false);
    connected_.store(false);
    announced_.store(1);
    auto self = shared_from_this();
    Producer<IDevice::Connect>::produce([self](IDevice::Connect* s) { s->onDisconnect(self); },
                                        "Device::Connect::onDisconnect");
    xLogPrint(kTag, 2, fn, "Device::onDisconnect exit, pid = 0x%x", pid());
}

void Device::onActiveChanged(bool active) {
    constexpr const char* fn = "devio::Device::onActiveChanged";
    xLogPrint(kTag, 3, fn, "Device::onActiveChanged(active = %d)", active);
    if (active_.exchange(active) == active) return;
    xLogPrint(kTag, 2, fn, "Changed active state to %d", active);
    if (!subscribed_.load() || !hw_->connected()) return;
    if (active) {
        xLogPrint(kTag, 2, fn, "Going active while device %04x is connected", pid());
        if (deactivation_timer_) deactivation_timer_->stop();
        handle_connect();
    } else {
        xLogPrint(kTag, 2, fn, "Going inactive while device %04x is connected", pid());
        handle_disconnect();
        if (is_configured() && deactivation_timer_) {
            deactivation_timer_->start(static_cast<int>(timing_.deactivation_delay.count()));
        }
    }
}

void Device::confirm_configuration() {
    constexpr const char* fn = "devio::Device::confirm_configuration";
    xLogPrint(kTag, 2, fn, "Device::confirm_configuration(pid = 0x%04x) begin...", pid());
    if (subscribed_.load() && hw_->connected()) handle_connect();
    xLogPrint(kTag, 2, fn, "Device::confirm_configuration(pid = 0x%04x) ...end", pid());
}

void Device::perform_deactivate() {
    constexpr const char* fn = "devio::Device::perform_deactivate";
    xLogPrint(kTag, 2, fn, "Starting deactivation of device %04x", pid());
    if (active_.load()) {
        xLogPrint(kTag, 2, fn, "Deactivation for device %04x skipped due to active_", pid());
        return;
    }
    if (!subscribed_.load() || !hw_->connected()) {
        xLogPrint(kTag, 2, fn, "Deactivation for device %04x skipped due to !hwdev->connected()", pid());
        return;
    }
    config_.deactivate();
}

void Device::onWirelessStatusEvent(bool reconnect, bool configNeeded, bool powerSwitch) {
    constexpr const char* fn = "devio::Device::onWirelessStatusEvent";
    xLogPrint(kTag, 2, fn, "enter, reconnect=%d, config_needed=%d, powerswitch=%d", reconnect, configNeeded,
              powerSwitch);
    if (!configNeeded) {
        xLogPrint(kTag, 2, fn, "exit, no config needed");
        return;
    }
    do_fwcheck();
    const std::optional<bool> lost = config_.settings_lost();
    if (!lost || !*lost) return;
    if (announced_.load() == 2) {
        xLogPrint(kTag, 2, fn, "reporting settings lost via an onDisconnect/onConnect sequence");
        auto self = shared_from_this();
        Producer<IDevice::Connect>::produce([self](IDevice::Connect* s) { s->onDisconnect(self); },
                                            "Device::Connect::onConnect");
        Producer<IDevice::Connect>::produce([self](IDevice::Connect* s) { s->onConnect(self, false); },
                                            "Device::Connect::onConnect");
    } else {
        xLogPrint(kTag, 2, fn,
                  "Not reporting lost settings due to latest reported connected state being other than connected");
    }
    xLogPrint(kTag, 2, fn, "exit");
}

void Device::raise_config_change() {
    Producer<IDevice::ConfigChange>::produce([](IDevice::ConfigChange* s) { s->onConfigChange(); },
                                             "Device::Report::onConfigChange");
}

bool Device::set_configured(std::shared_ptr<IFeature> feature) { return config_.set_configured(std::move(feature)); }

bool Device::is_configured() { return config_.is_configured(); }

bool Device::set_pending(std::shared_ptr<IFeature> feature) { return config_.set_pending(std::move(feature)); }

bool Device::has_pending() { return config_.has_pending(); }

bool Device::shutdown() {
    xLogPrint(kTag, 2, "devio::Device::shutdown", "Device::shutdown");
    config_.shutdown();
    return true;
}

void Device::forget() {
    constexpr const char* fn = "devio::Device::forget";
    xLogPrint(kTag, 2, fn, "Device::forget() enter");
    table_.forget();
    config_.forget();
    cache_.clear();
    xLogPrint(kTag, 2, fn, "Device::forget() exit");
}

}  // namespace devio
