/*
 * Sends requests to one hardware device and turns each reply, error reply, timeout or refusal into
 * a result and a thread error. sendSynchronousCommand is the outer loop: it answers from the reply
 * cache when it can, quarantines a device that stays silent, sends a ping before an attempt when
 * need_ping_ is set, runs a pending firmware check, and then calls
 * sendSynchronousCommandWithoutRetry. That inner exchange takes the cross-program named mutex and
 * then serial_, registers the request in pending_, writes it, and waits until a matching report
 * completes it or the deadline passes. The atomics swid_, need_ping_, silent_, quarantined_ and
 * abandoned_ are shared by callers on different threads and by the read thread's reports.
 */
#include "devio/protocol/DeviceExchange.h"

#include <cstdlib>
#include <thread>

#include "devio/base/IDeviceManager.h"
#include "devio/base/ThreadError.h"
#include "devio/log/xLog.h"
#include "devio/protocol/ConfigurationOwner.h"
#include "devio/protocol/DeviceConnection.h"
#include "devio/protocol/ExchangeMutexName.h"
#include "devio/protocol/FirmwareCheck.h"
#include "devio/protocol/ReplyCacheStore.h"
#include "devio/protocol/ReportRouter.h"
#include "devio/protocol/TavroMessage.h"

namespace devio {

namespace {

constexpr const char* kTag = "Device";
constexpr const char* kTimeoutTag = "Timeout";

using Clock = std::chrono::steady_clock;

// Whole milliseconds on the steady clock since start, used only in log lines.
long elapsed_ms(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Both bounds are included: with lo 16 and hi 255 this is 16 + rand() % 240, so 16 to 255.
int random_between(int lo, int hi) { return lo + (std::rand() % (hi - lo + 1)); }

}  // namespace

// The mutex name comes from the device's pid, bus type and lock scope, so exchanges that map to
// the same name wait for one another, across programs too, as exchange_lock_not_taken's message
// says.
DeviceExchange::DeviceExchange(IHardwareDevice& hw, const DeviceTiming& timing, const FeatureTable& table,
                               const ReplyCache& cache, ReplyCacheStore& store, FirmwareCheck& firmware,
                               ConfigurationOwner& config, DeviceConnection& connection, IDeviceEvents& events)
    : hw_(hw),
      timing_(timing),
      table_(table),
      cache_(cache),
      store_(store),
      firmware_(firmware),
      config_(config),
      connection_(connection),
      events_(events),
      mutex_name_(ExchangeMutexName::for_device(hw.pid(), hw.bus_type(), hw.exchange_lock_scope())),
      named_mutex_(mutex_name_, false) {}

// The swid is fetched lazily as the manager's swid masked to its low four bits, so 0x23 gives 3.
// The compare-exchange keeps the first value stored when callers race. If the manager is gone or
// its low nibble is 0, swid_ stays 0, 15 is returned, and the next call asks the manager again.
int DeviceExchange::swid() {
    if (swid_.load() == 0) {
        if (auto manager = connection_.manager().lock()) {
            int expected = 0;
            swid_.compare_exchange_strong(expected, manager->swid() & 0x0F);
        }
    }
    const int value = swid_.load();
    return value != 0 ? value : 15;
}

// Until a ping applies the switch, sendSynchronousCommandWithoutRetry refuses feature-based
// requests with CommandRefused, and setting need_ping_ makes the next retrying exchange send that
// ping first.
void DeviceExchange::swid_taken() {
    swids_.request_switch();
    need_ping_.store(true);
}

// ======================= one exchange =======================

bool DeviceExchange::sendCommand(const std::vector<Byte>& request, bool blocking) {
    constexpr const char* fn = "devio::Device::sendCommand";
    // The checks run in order: abandoned, removed, not open. Only the first two set a thread error
    // of their own; a closed device leaves the current thread error as it is.
    if (abandoned_.load()) {
        xLogPrint(kTag, 0, fn, "Device::sendCommand() - abandoned!");
        set_thread_error(Abandoned);
        return false;
    }
    if (connection_.removed()) {
        xLogPrint(kTag, 0, fn, "Device::sendCommand() - removed!");
        set_thread_error(DeviceRemoved);
        return false;
    }
    if (!hw_.open()) {
        xLogPrint(kTag, 0, fn, "Device::sendCommand() - hardware device not open!");
        return false;
    }
    // A request that waits for its reply needs the reads running.
    if (blocking && !connection_.ensure_hardware_subscriptions()) return false;
    // A failed write keeps the thread error the write set, which the log line and callers read.
    if (!hw_.write(request, blocking)) {
        xLogPrint(kTag, 0, fn, "Device::sendCommand() - hwdev->write() failed, errcode = %d!",
                  static_cast<int>(thread_error().err));
        return false;
    }
    return true;
}

bool DeviceExchange::sendSynchronousCommandWithoutRetry(const std::vector<Byte>& request, std::vector<Byte>& reply,
                                                        const std::vector<int>& matchList, bool beforeCommand) {
    // Refused before the locks: a report handler asking would otherwise wait
    // for the exchange under way, which waits for that handler's report.
    if (hw_.on_read_thread()) {
        xLogPrint(kTag, 0, "devio::Device::sendSynchronousCommandWithoutRetry",
                  "Device::sendSynchronousCommandWithoutRetry() - called on the device's read thread");
        return fail_exchange(CannotPerformBlockingWriteOnReadThread, 0);
    }
    // Subscribed before the exchange's locks: subscribing takes the read
    // producer's lock, which its read thread holds while report handlers run.
    // (A failure here is met again, and handled, by sendCommand.)
    if (!connection_.removed()) connection_.ensure_hardware_subscriptions();
    // The named mutex is waited for at most exchange_lock_wait; adopt_lock hands the lock already
    // taken to the guard, so both locks are released on every return below.
    if (!named_mutex_.lock_for(timing_.exchange_lock_wait)) return exchange_lock_not_taken();
    std::lock_guard<NamedMutex> named(named_mutex_, std::adopt_lock);
    std::lock_guard<std::recursive_mutex> serial(serial_);
    // Our swid is in use by another program: nothing goes out under it until a ping switches it.
    if (swids_.switch_requested() && !table_.empty()) {
        raise_write_failure(CommandRefused);
        return fail_exchange(CommandRefused, static_cast<std::uint32_t>(swid()));
    }
    // Pings pass false here, so before_command runs only for real requests.
    if (beforeCommand) hw_.before_command();
    // The request is registered before the write, so a reply arriving at once still finds it.
    // Every path after this line calls pending_.end, either in send_failed or after the wait.
    pending_.begin(request, matchList);
    if (!sendCommand(request, true)) return send_failed(request, matchList);
    // The timeout is counted from the finished write, not from when the locks were taken.
    const Clock::time_point start = Clock::now();
    // The flush request is written without blocking, so it neither waits for a reply nor needs the
    // read subscription.
    if (pending_.workaround_active()) send_flush_request();
    const PendingExchange::Outcome outcome = wait_for_reply(start + timing_.exchange_timeout);
    pending_.end(request, matchList);
    return finish_exchange(outcome, reply, start);
}

// The hardware device reads reports on this thread until the deadline or until pending_ reports
// completion, handing each to take_reply; pending_.wait then gives the outcome, with no reply if
// the deadline passed.
PendingExchange::Outcome DeviceExchange::wait_for_reply(Clock::time_point deadline) {
    hw_.read_while_waiting(
        deadline, [this](const std::vector<Byte>& report) { return take_reply(report); },
        [this] { return pending_.completed(); });
    return pending_.wait(deadline);
}

// On the waiting thread: only the report the read thread would also have
// offered to this exchange may complete it; the read thread raises it later.
bool DeviceExchange::take_reply(const std::vector<Byte>& report) {
    heard_from_device();
    // Only reports the router places as possible replies are offered; true is returned just for
    // Response, ErrorResponse and Stale offers.
    if (ReportRouter::place(table_, report) != ReportRouter::Place::MaybeReply) return false;
    switch (offer(report)) {
    case PendingExchange::Offer::Response:
    case PendingExchange::Offer::ErrorResponse:
    case PendingExchange::Offer::Stale:
        return true;
    default:
        return false;
    }
}

// Nothing was sent, yet the failure is reported as NoResponse, which soft_error accepts, so the
// retrying exchange pings and tries again.
bool DeviceExchange::exchange_lock_not_taken() {
    xLogPrint(kTag, 0, "devio::Device::sendSynchronousCommandWithoutRetry",
              "Device::sendSynchronousCommandWithoutRetry() - mutex %s held by another program for %d ms, nothing sent",
              mutex_name_.c_str(), static_cast<int>(timing_.exchange_lock_wait.count()));
    raise_write_failure(NoResponse);
    return fail_exchange(NoResponse, 0);
}

bool DeviceExchange::send_failed(const std::vector<Byte>& request, const std::vector<int>& matchList) {
    constexpr const char* fn = "devio::Device::sendSynchronousCommandWithoutRetry";
    xLogPrint(kTag, 0, fn, "Device::sendSynchronousCommandWithoutRetry() - sendCommand failed!");
    // The write's error is saved first because verify_connection_following_timeout may overwrite
    // it; it is restored when the device is still there.
    const ThreadError failure = thread_error();
    if (!hw_.verify_connection_following_timeout()) {
        xLogPrint(kTag, 0, fn, "Device::sendSynchronousCommandWithoutRetry() - not connected after timeout!");
        // NotConnected is not a soft error, so the retry loop stops, and fail_hard keeps the
        // configuration cookie.
        set_thread_error(NotConnected);
        raise_write_failure(NotConnected);
    } else {
        set_thread_error(failure.err, failure.sys, failure.str);
    }
    pending_.end(request, matchList);
    xLogPrint(kTag, 2, fn, "sendSynchronousCommandWithoutRetry returning error %d",
              static_cast<int>(thread_error().err));
    return false;
}

void DeviceExchange::send_flush_request() {
    xLogPrint(kTag, 2, "devio::Device::sendSynchronousCommandWithoutRetry",
              "sendSynchronousCommandWithoutRetry brb workaround sending extra get protocol request to flush response");
    std::vector<Byte> flush(TavroMessage::kShortLength, 0);
    // Only byte 3 is set: with swid 3 it is 0x13; every other byte of the short message stays 0.
    flush[3] = static_cast<Byte>(0x10 | swid());
    sendCommand(flush, false);
}

bool DeviceExchange::finish_exchange(const PendingExchange::Outcome& outcome, std::vector<Byte>& reply,
                                     Clock::time_point start) {
    constexpr const char* fn = "devio::Device::sendSynchronousCommandWithoutRetry";
    // The workaround outcome is checked first and reported as NoResponse, a soft error, so the
    // retry loop sends the request again.
    if (outcome.triggered) {
        xLogPrint(kTag, 2, fn, "Device::_initiated_brb_workaround, returning no response to trigger a quick retry");
        return fail_exchange(NoResponse, 0);
    }
    // Abandonment wins over any reply that arrived meanwhile.
    if (abandoned_.load()) {
        xLogPrint(kTag, 0, fn, "Device::sendSynchronousCommandWithoutRetry() - abandoned!");
        return fail_exchange(Abandoned, 0);
    }
    if (!outcome.reply) return finish_without_reply(start);
    if (TavroMessage::is_error_reply(*outcome.reply)) {
        // The code and the device's error byte both come from the reply; the code becomes the
        // thread error and is raised as a write failure.
        const ErrorCode code = TavroMessage::error_code(*outcome.reply);
        raise_write_failure(code);
        return fail_exchange(code, TavroMessage::device_error_byte(*outcome.reply));
    }
    // The caller's reply is written only on success; on any failure it keeps what it held.
    reply = *outcome.reply;
    xLogPrint(kTimeoutTag, 2, fn, "pid %04x elapsed command time %d ms", hw_.pid(),
              static_cast<int>(elapsed_ms(start)));
    return true;
}

bool DeviceExchange::finish_without_reply(Clock::time_point start) {
    constexpr const char* fn = "devio::Device::sendSynchronousCommandWithoutRetry";
    xLogPrint(kTimeoutTag, 1, fn,
              "Device::sendSynchronousCommandWithoutRetry timeout, no response after %d ms, timeout was %d ms",
              static_cast<int>(elapsed_ms(start)), static_cast<int>(timing_.exchange_timeout.count()));
    // A device that is still connected but silent gets NoResponse, which is retried; one that is
    // gone gets NotConnected, which ends the retries.
    if (hw_.verify_connection_following_timeout()) {
        xLogPrint(kTag, 0, fn, "Device::sendSynchronousCommandWithoutRetry() - no response!");
        raise_write_failure(NoResponse);
        return fail_exchange(NoResponse, 0);
    }
    xLogPrint(kTimeoutTag, 0, fn, "Device::sendSynchronousCommandWithoutRetry() - not connected after timeout!");
    raise_write_failure(NotConnected);
    return fail_exchange(NotConnected, 0);
}

// Returns false so each caller can return its result directly.
bool DeviceExchange::fail_exchange(ErrorCode code, std::uint32_t detail) {
    set_thread_error(code, detail);
    return false;
}

void DeviceExchange::raise_write_failure(ErrorCode code) {
    // Write failures are announced only while the connection is active; the report carries an
    // empty payload and a 0 detail.
    if (!connection_.active()) return;
    events_.raise_write_report({}, code, 0);
}

void DeviceExchange::device_left() {
    xLogPrint(kTag, 2, "devio::Device::onRead", "device left: ending the exchange that waits, if any");
    // Only the exchange now waiting ends; unlike abandon, later requests are still sent.
    pending_.abandon();
}

void DeviceExchange::abandon() {
    constexpr const char* fn = "devio::Device::abandon";
    xLogPrint(kTag, 2, fn, "Device::abandon enter");
    // Set before waking the waiter, so finish_exchange sees it and returns Abandoned, and each
    // later sendCommand refuses too.
    abandoned_.store(true);
    xLogPrint(kTag, 4, fn, "Device::abandon setting readCompleted_");
    pending_.abandon();
    xLogPrint(kTag, 2, fn, "Device::abandon exit");
}

PendingExchange::Offer DeviceExchange::offer(const std::vector<Byte>& report) {
    // The after-response step with the device's current token is handed to pending_, which decides
    // when it runs.
    return pending_.offer(report, [this] { hw_.after_response(hw_.response_token()); });
}

// ======================= the retrying exchange =======================

bool DeviceExchange::sendSynchronousCommand(const std::vector<Byte>& request, std::vector<Byte>& reply, int useCache,
                                            const std::vector<int>& matchList) {
    constexpr const char* fn = "devio::Device::sendSynchronousCommand";
    xLogPrint(kTag, 2, fn, "sendSynchronousCommand enter, dev=%s", hw_.path().c_str());
    // The first four bytes are logged only when the request is at least a header long.
    if (request.size() >= TavroMessage::kHeaderLength) {
        xLogPrint(kTag, 2, fn, "sendSynchronousCommand cmd starts with %02x %02x %02x %02x", request[0], request[1],
                  request[2], request[3]);
    }
    // The cache is consulted before the quarantine check, so a quarantined device can still be
    // answered from it.
    if (answer_from_cache(request, reply, useCache)) return true;
    if (quarantined_.load()) {
        xLogPrint(kTag, 2, fn, "device is quarantined, returning NotConnected");
        return fail_exchange(NotConnected, 0);
    }
    // silent_ is set before the first attempt; quarantine_due acts only while it is still set.
    silent_.store(true);
    // Attempts run from 0 to max_tries inclusive: max_tries 3 allows four sends.
    for (int attempt = 0; attempt <= timing_.max_tries; ++attempt) {
        if (quarantine_due(attempt)) return quarantine();
        const PingStep step = ping_step(attempt, request);
        if (step == PingStep::Fail) return false;
        if (step == PingStep::NextAttempt) continue;
        if (firmware_.needed() && !run_firmware_check()) return false;
        // Only feature-based devices, those with a non-empty table, get the current swid stamped
        // into the request.
        const std::vector<Byte> sent = table_.empty() ? request : TavroMessage::with_swid(request, swid());
        if (sendSynchronousCommandWithoutRetry(sent, reply, matchList, true)) {
            xLogPrint(kTag, 2, fn, "sendSynchronousCommand exit (true, success)");
            store_reply(sent, reply, useCache);
            return true;
        }
        const ErrorCode code = thread_error().err;
        // A hard error ends the loop at once; a soft one sets need_ping_, so the next attempt
        // pings before resending.
        if (!soft_error(code)) {
            xLogPrint(kTag, 2, fn, "synchronous command hard error errcode=%d", static_cast<int>(code));
            return fail_hard();
        }
        xLogPrint(kTag, 2, fn, "synchronous command soft error errcode=%d, will ping and retry %d more times",
                  static_cast<int>(code), timing_.max_tries - attempt);
        need_ping_.store(true);
        // A timeout may mean the device restarted with other firmware.
        if (code == NoResponse) firmware_.request();
    }
    xLogPrint(kTag, 2, fn, "sendSynchronousCommand exit (false, NoResponse)");
    // The last attempt's error was soft, never NotConnected, so fail_hard clears the cookie before
    // NoResponse is set.
    fail_hard();
    return fail_exchange(NoResponse, 0);
}

bool DeviceExchange::answer_from_cache(const std::vector<Byte>& request, std::vector<Byte>& reply, int useCache) {
    constexpr const char* fn = "devio::Device::sendSynchronousCommand";
    // Only useCache 1 with a cacheable request is looked up, keyed by the current swid; the cached
    // bytes are moved into reply.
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

// A device on the host bus is never quarantined: the host reports its removal.
bool DeviceExchange::quarantine_due(int attempt) const {
    // With silent_tries 2, quarantine can start from attempt 3 onward.
    return attempt > timing_.silent_tries && silent_.load() && hw_.bus_type() != kBusTypeHost;
}

bool DeviceExchange::quarantine() {
    xLogPrint(kTag, 2, "devio::Device::sendSynchronousCommand",
              "device was silent for %d tries, quarantining it until it reconnects", timing_.silent_tries);
    // Later retrying exchanges fail with NotConnected before sending anything; handle_disconnect
    // announces the device as gone.
    quarantined_.store(true);
    connection_.handle_disconnect();
    return fail_exchange(NotConnected, 0);
}

DeviceExchange::PingStep DeviceExchange::ping_step(int attempt, const std::vector<Byte>& request) {
    constexpr const char* fn = "devio::Device::sendSynchronousCommand";
    // exchange clears the flag as it reads it, so one request triggers one ping per set.
    if (!need_ping_.exchange(false)) return PingStep::Proceed;
    xLogPrint(kTag, 2, fn, "need a ping");
    // For a device without features the flag is dropped and no ping is sent.
    if (table_.empty()) {
        xLogPrint(kTag, 2, fn, "not sending ping because device not feature based");
        return PingStep::Proceed;
    }
    // The first attempt pings at once; later ones wait first.
    if (attempt > 0) delay_before_ping(attempt);
    return send_ping(request, attempt);
}

void DeviceExchange::delay_before_ping(int attempt) {
    xLogPrint(kTag, 2, "devio::Device::sendSynchronousCommand", "delaying before ping");
    // With ping_random_ms 50, ping_base_ms 100 and attempt 2, the wait is 400 ms plus 0 to 49 ms.
    const int spread = timing_.ping_random_ms > 0 ? std::rand() % timing_.ping_random_ms : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(spread + (timing_.ping_base_ms << attempt)));
}

DeviceExchange::PingStep DeviceExchange::send_ping(const std::vector<Byte>& request, int attempt) {
    constexpr const char* fn = "devio::Device::sendSynchronousCommand";
    xLogPrint(kTag, 2, fn, "sending ping");
    swid();  // the stored swid must exist before a switch replaces it
    swids_.apply_switch(swid_);
    // The ping copies byte 1 of the request, carries the swid just applied, and ends with a random
    // byte from 16 to 255.
    const std::vector<Byte> ping{TavroMessage::kShortId,
                                 TavroMessage::at(request, 1),
                                 0x00,
                                 static_cast<Byte>(0x10 | swid()),
                                 0x00,
                                 0x00,
                                 static_cast<Byte>(random_between(16, 255))};
    std::vector<Byte> scratch;
    // The ping goes through the non-retrying exchange so it takes the same locks; its reply is
    // discarded, and before_command is skipped.
    if (!sendSynchronousCommandWithoutRetry(ping, scratch, {2}, false)) {
        const ErrorCode code = thread_error().err;
        // This set is narrower than soft_error: codes 15 and 17 end the request when a ping gets
        // them.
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
    // A report during the ping may have asked for another one.
    return need_ping_.load() ? PingStep::NextAttempt : PingStep::Proceed;
}

bool DeviceExchange::run_firmware_check() {
    // The check's error is saved because fail_hard may change the thread error; it is restored so
    // the caller sees why the check failed.
    if (firmware_.check_before_attempt()) return true;
    const ThreadError failure = thread_error();
    xLogPrint(kTag, 2, "devio::Device::sendSynchronousCommand", "before sending command the fw check failed, err=%d",
              static_cast<int>(failure.err));
    fail_hard();
    set_thread_error(failure.err, failure.sys, failure.str);
    return false;
}

void DeviceExchange::store_reply(const std::vector<Byte>& sent, const std::vector<Byte>& reply, int useCache) {
    if (useCache != 1 || !ReplyCache::cacheable(sent)) return;
    const int current = swid();
    // A reply is cached only if both the request and the reply carry the current swid, so one sent
    // under a swid since switched is not kept.
    if (TavroMessage::swid_of(sent) != current || TavroMessage::swid_of(reply) != current) return;
    store_.remember(sent, reply);
}

// Returns false so it can end a failing path directly.
bool DeviceExchange::fail_hard() {
    // A request refused because the device is away never reached it: the
    // device still holds our settings, and the change is queued for later.
    if (thread_error().err != NotConnected) config_.clear_cookie();
    return false;
}

bool DeviceExchange::soft_error(ErrorCode code) {
    // These codes lead to a ping and another attempt; any other code ends sendSynchronousCommand
    // at once.
    return code == NoResponse || code == 15 || code == 17 || code == 52 || code == WriteGenFailure ||
           code == CommandRefused;
}

bool DeviceExchange::soft_ping_error(ErrorCode code) {
    return code == NoResponse || code == 52 || code == WriteGenFailure || code == CommandRefused;
}

}  // namespace devio
