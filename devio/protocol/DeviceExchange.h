#pragma once
// The exchanges of a protocol device: one request and its reply at a time,
// across threads and (through a named mutex) across processes; the retrying
// exchange that pings between attempts and quarantines a silent device; the
// reply cache in front of it; and the swid our requests carry.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/base/Byte.h"
#include "devio/base/ErrorCode.h"
#include "devio/base/NamedMutex.h"
#include "devio/hardware/IHardwareDevice.h"
#include "devio/protocol/DeviceTiming.h"
#include "devio/protocol/FeatureTable.h"
#include "devio/protocol/IDeviceEvents.h"
#include "devio/protocol/PendingExchange.h"
#include "devio/protocol/ReplyCache.h"
#include "devio/protocol/SwidTracker.h"

namespace devio {

class ConfigurationOwner;
class DeviceConnection;
class FirmwareCheck;
class ReplyCacheStore;

class DeviceExchange {
public:
    DeviceExchange(IHardwareDevice& hw, const DeviceTiming& timing, const FeatureTable& table, const ReplyCache& cache,
                   ReplyCacheStore& store, FirmwareCheck& firmware, ConfigurationOwner& config,
                   DeviceConnection& connection, IDeviceEvents& events);
    DeviceExchange(const DeviceExchange&) = delete;
    DeviceExchange& operator=(const DeviceExchange&) = delete;

    bool sendCommand(const std::vector<Byte>& request, bool blocking);
    // One exchange: write, then wait for the reply, an error reply or the deadline.
    bool sendSynchronousCommandWithoutRetry(const std::vector<Byte>& request, std::vector<Byte>& reply,
                                            const std::vector<int>& matchList, bool beforeCommand);
    // Answers cacheable requests from the cache (useCache 1), else retries soft errors with a ping between attempts.
    bool sendSynchronousCommand(const std::vector<Byte>& request, std::vector<Byte>& reply, int useCache,
                                const std::vector<int>& matchList);
    // Ends the exchange waiting now and refuses every later one.
    void abandon();

    // ---- from the report router ----
    // The device's read ended because it left: ends the wait of the exchange under way without a reply.
    void device_left();
    // Offers a report to the exchange waiting for a reply.
    PendingExchange::Offer offer(const std::vector<Byte>& report);
    // Any report shows the device is not silent.
    void heard_from_device() { silent_.store(false); }
    // Another program's reply carried swid.
    void note_foreign_swid(int swid) { swids_.note_foreign(swid); }
    // Another program's reply carried our swid: switch it before the next exchange.
    void swid_taken();

    // ---- from discovery and connection ----
    void request_ping() { need_ping_.store(true); }
    void lift_quarantine() { quarantined_.store(false); }
    void enable_workaround(bool enabled) { pending_.enable_workaround(enabled); }
    // Returns whether it was active.
    bool deactivate_workaround() { return pending_.deactivate_workaround(); }

    // 1..15: the manager's choice until another program's reply made us switch; 15 without a manager.
    int swid();
    bool quarantined() const { return quarantined_.load(); }
    bool abandoned() const { return abandoned_.load(); }
    bool need_ping() const { return need_ping_.load(); }
    bool workaround_enabled() const { return pending_.workaround_enabled(); }
    bool workaround_active() const { return pending_.workaround_active(); }
    const std::string& mutex_name() const { return mutex_name_; }

private:
    enum class PingStep { Proceed, NextAttempt, Fail };

    // one exchange
    // Another program kept the named mutex past our wait: fails as an unanswered exchange.
    bool exchange_lock_not_taken();
    bool send_failed(const std::vector<Byte>& request, const std::vector<int>& matchList);
    void send_flush_request();
    // Reads the device on this thread while it can, then waits for the outcome.
    PendingExchange::Outcome wait_for_reply(std::chrono::steady_clock::time_point deadline);
    // A report this thread read while it waited: true when it completed the exchange.
    bool take_reply(const std::vector<Byte>& report);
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

    IHardwareDevice& hw_;
    const DeviceTiming& timing_;
    const FeatureTable& table_;
    const ReplyCache& cache_;
    ReplyCacheStore& store_;
    FirmwareCheck& firmware_;
    ConfigurationOwner& config_;
    DeviceConnection& connection_;
    IDeviceEvents& events_;

    const std::string mutex_name_;
    NamedMutex named_mutex_;
    // Serialises exchanges of this process even when the named mutex is unavailable.
    std::recursive_mutex serial_;
    PendingExchange pending_;

    std::atomic<bool> silent_{false};
    std::atomic<bool> quarantined_{false};
    std::atomic<bool> abandoned_{false};
    std::atomic<bool> need_ping_{false};
    std::atomic<int> swid_{0};
    SwidTracker swids_;
};

}  // namespace devio
