#pragma once
// The state of a replayed HID host (ReplayHost): walks a recorded trace in
// order. Each write, to a HID node or a GATT characteristic, must be the
// next recorded one (same node or characteristic, same bytes); what the
// recording shows after it (answers, notified values, removals, arrivals,
// another enumeration) is released once it matched, at once or after the
// recorded gap. A recorded GATT service watch holds back what follows it
// the same way until the program watched as often. One mutex guards it
// all but the GATT side's own state (ReplayGattBackend, locked after it);
// handles and monitors reach it through a shared reference.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devio/platform/HidTrace.h"
#include "devio/platform/HidTypes.h"
#include "sim/ReplayGattBackend.h"
#include "sim/TavroReplayVariance.h"

namespace sim {

enum class ReplaySpeed { Asap, Recorded };

class ReplayBackend {
public:
    using Clock = std::chrono::steady_clock;

    ReplayBackend(devio::HidTrace trace, ReplaySpeed speed);
    ~ReplayBackend();
    ReplayBackend(const ReplayBackend&) = delete;
    ReplayBackend& operator=(const ReplayBackend&) = delete;

    // Host side.
    devio::HidEnumeration enumerate();
    devio::HostResult<std::uint64_t> openNode(const std::string& path);
    devio::HostResult<std::string> instanceFromPath(const std::string& path);
    devio::HostResult<std::string> parentInstance(const std::string& instance);
    std::string openHint(const std::string& path);
    const devio::HidTraceNode* node(const std::string& path) const;

    // Handles, by id.
    devio::HidReadResult read(std::uint64_t id, std::size_t maxLength, std::chrono::milliseconds timeout);
    void setStop(std::uint64_t id, bool raised);
    devio::HidWriteResult write(std::uint64_t id, const std::vector<std::uint8_t>& report);
    void close(std::uint64_t id);
    // The handle object is gone: forget it.
    void release(std::uint64_t id);
    bool isOpen(std::uint64_t id);
    std::string pathOf(std::uint64_t id);

    // Notification sources, by id.
    std::uint64_t createMonitor();
    devio::HostResult<bool> startMonitor(std::uint64_t id);
    devio::HidMonitorEvent waitMonitor(std::uint64_t id);
    void wakeMonitor(std::uint64_t id);
    void stopMonitor(std::uint64_t id);
    devio::HostResult<devio::HidNotificationId> watch(std::uint64_t monitor, std::uint64_t handle);
    void unwatch(std::uint64_t monitor, devio::HidNotificationId notification);

    // GATT: a value written to a characteristic of an open GATT handle, and
    // a service watch (which the recording's next steps may wait for).
    devio::HostResult<bool> gattWrite(std::uint64_t handle, const std::string& characteristic,
                                      const std::vector<std::uint8_t>& value, devio::GattWriteKind kind);
    devio::HostResult<devio::GattRegistrationId> gattWatch(const std::string& uuid,
                                                           ReplayGattBackend::ServiceCallback callback);
    ReplayGattBackend& gatt() { return gatt_; }
    bool offersGatt() const { return trace_.gattHost; }
    // The program used the host.
    void touch();

    // The first write that did not match the recording, as one line; empty
    // while every write matched.
    std::string mismatch();
    // Writes matched so far, and how many the recording holds.
    std::size_t matchedWrites();
    std::size_t recordedWrites() const { return writes_.size(); }
    // Called once, on the writing thread, when the first write does not match.
    void onMismatch(std::function<void()> handler);
    // Waits until every recorded step was released or the time passes.
    bool waitUntilDone(std::chrono::milliseconds timeout);
    // Calls handler once, on a thread of its own, when every recorded step
    // was released and the program then left the host alone for `quiet`:
    // nothing more can come, so a run still waiting waits for ever.
    void onEnd(std::chrono::milliseconds quiet, std::function<void()> handler);
    // The recording's line of its last step (0 for an empty recording).
    std::size_t lastLine() const;

private:
    struct Handle {
        std::string path;
        bool open = true;
        bool gone = false;
        bool stop = false;
        std::deque<devio::HidReadResult> queue;
    };
    struct Monitor {
        bool started = false;
        bool stopped = false;
        bool wakePending = false;
        std::deque<devio::HidMonitorEvent> events;
        std::map<devio::HidNotificationId, std::uint64_t> watches;
    };

    // Releases the steps whose turn has come; the time of the next one, if
    // it waits for the clock.
    std::optional<Clock::time_point> releaseLocked();
    void applyLocked(const devio::HidTraceStep& step);
    void deliverLocked(const std::string& path, const devio::HidReadResult& result);
    void nodeLeftLocked(const std::string& path);
    void pushEventLocked(const devio::HidMonitorEvent& event);
    devio::HidWriteResult writeLocked(std::uint64_t id, const std::vector<std::uint8_t>& report);
    devio::HostResult<bool> gattWriteLocked(std::uint64_t handle, const std::string& characteristic,
                                            const std::vector<std::uint8_t>& value, devio::GattWriteKind kind);
    // The recorded write the program's next write must match, or a mismatch.
    const devio::HidTraceStep* expectedWriteLocked(const std::string& got);
    void matchedLocked(const devio::HidTraceStep& expected);
    // Runs the mismatch handler when the call that held lock made the first mismatch.
    void reportMismatch(std::unique_lock<std::mutex>& lock, bool matchedBefore);
    // A GATT value of the maker's I/O characteristic as the report it carries, and back.
    bool gattMatchesLocked(const devio::HidTraceStep& expected, const std::vector<std::uint8_t>& value);
    std::vector<std::uint8_t> gattTranslateLocked(const devio::HidTraceStep& notified) const;
    void failLocked(std::string message);
    void touchLocked() { lastActivity_ = Clock::now(); }
    void workerLoop();
    void endLoop(std::chrono::milliseconds quiet, const std::function<void()>& handler);

    const devio::HidTrace trace_;
    const ReplaySpeed speed_;
    std::vector<std::size_t> writes_;   // step index of each recorded write
    std::vector<std::size_t> watches_;  // step index of each recorded GATT service watch

    std::mutex mutex_;
    std::condition_variable changed_;
    bool shutdown_ = false;
    std::size_t next_ = 0;     // the next step to release
    std::size_t matched_ = 0;  // writes matched
    std::size_t watched_ = 0;  // GATT service watches made
    // The replay's time for the recording's time anchorMicros_ (of the last matched write).
    Clock::time_point anchor_;
    std::int64_t anchorMicros_ = 0;
    std::string mismatch_;
    std::function<void()> onMismatch_;
    TavroReplayVariance variance_;
    std::set<std::string> present_;
    std::optional<devio::HidTraceStep> failedEnumeration_;
    std::map<std::string, std::size_t> opens_;  // opens per node so far
    std::map<std::string, std::deque<devio::HidReadResult>> unread_;  // reports for a node with no handle open
    std::map<std::uint64_t, Handle> handles_;
    std::map<std::uint64_t, Monitor> monitors_;
    std::uint64_t nextId_ = 1;
    Clock::time_point lastActivity_;  // the program's last call, or the last step released
    ReplayGattBackend gatt_;
    std::thread worker_;
    std::thread endWatch_;
};

}  // namespace sim
