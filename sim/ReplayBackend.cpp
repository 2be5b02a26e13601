/*
 * Replays a recorded trace as a live HID host. The constructor indexes where each recorded write
 * and GATT service watch sits in the trace, then releases every step that needs nothing from the
 * program. From then on releaseLocked advances the cursor next_. Each matched write or made watch
 * lets it go further, and in Recorded mode the steps also wait out their recorded gaps, driven by
 * the worker thread. Released steps update the present node set, per-handle read queues, reports
 * held for unopened nodes and monitor event queues, or are handed to gatt_. Every blocking call
 * waits on changed_ under mutex_, and every change notifies it.
 */
#include "sim/ReplayBackend.h"

#include <algorithm>

#include "devio/base/ConfigurationConstants.h"
#include "devio/platform/GattTraceText.h"
#include "devio/platform/HidTraceText.h"
#include "sim/TavroFrame.h"

namespace sim {

namespace {

// Error numbers the replayed host gives where the recording has no answer.
constexpr devio::HostError kNoEntry = 2;
constexpr devio::HostError kIo = 5;
constexpr devio::HostError kBadHandle = 9;
constexpr devio::HostError kNoDevice = 19;

// Gives one text form to both the program's write and the recorded one, so a mismatch message
// shows both sides alike.
std::string describe(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    return path + ": " + devio::HidTraceText::bytes(bytes);
}

// "<service> <characteristic> <kind>: <bytes>".
std::string describeGatt(const std::string& path, const std::string& characteristic, devio::GattWriteKind kind,
                         const std::vector<std::uint8_t>& bytes) {
    return describe(path + " " + characteristic + " " + devio::GattTraceText::writeKind(kind), bytes);
}

// Recorded GATT writes use the GATT form, so they read like what gattWriteLocked builds as its got
// text.
std::string describe(const devio::HidTraceStep& write) {
    if (write.kind == devio::HidTraceStepKind::GattWrite) {
        return describeGatt(write.path, write.object, write.writeKind, write.bytes);
    }
    return describe(write.path, write.bytes);
}

// HID and GATT writes share one ordinal sequence in writes_, so a GATT write where the recording
// has a HID write next is a mismatch.
bool isWrite(devio::HidTraceStepKind kind) {
    return kind == devio::HidTraceStepKind::Write || kind == devio::HidTraceStepKind::GattWrite;
}

// Whether values of the characteristic carry Tavro reports, and with the
// device index left out (variable length); nullopt for another one.
std::optional<bool> tavroVariable(const std::optional<devio::GattCharacteristicRecord>& c) {
    if (!c) return std::nullopt;
    if (c->uuid == devio::kGattIoFixedUuid) return false;
    if (c->uuid == devio::kGattIoVariableUuid) return true;
    return std::nullopt;
}

// Padded to a long report: a variable-length value leaves out its trailing zeros.
std::vector<std::uint8_t> reportOf(const std::vector<std::uint8_t>& value, bool variable) {
    // Example: a variable value of 3 bytes becomes kLongId, kDirectIndex, the 3 bytes, then zeros
    // up to kLongLength. A fixed value gets only kLongId in front. A longer value is not cut.
    std::vector<std::uint8_t> report{TavroFrame::kLongId};
    if (variable) report.push_back(TavroFrame::kDirectIndex);
    report.insert(report.end(), value.begin(), value.end());
    if (report.size() < TavroFrame::kLongLength) report.resize(TavroFrame::kLongLength, 0);
    return report;
}

// The value of a report, as long as the recorded one.
std::vector<std::uint8_t> valueOf(const std::vector<std::uint8_t>& report, bool variable, std::size_t length) {
    // Skips the one or two header bytes that reportOf puts in front and takes length bytes. The
    // report must hold at least the header plus length bytes.
    const auto from = report.begin() + (variable ? 2 : 1);
    return std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(length));
}

}  // namespace

// gatt_ is declared after trace_, so it is built from the already moved-in trace and can keep
// referring to it.
ReplayBackend::ReplayBackend(devio::HidTrace trace, ReplaySpeed speed)
    : trace_(std::move(trace)), speed_(speed), anchor_(Clock::now()), lastActivity_(anchor_), gatt_(trace_) {
    // Both index lists fill in ascending step order, which the lower_bound lookups in
    // releaseLocked rely on.
    for (std::size_t i = 0; i < trace_.steps.size(); ++i) {
        if (isWrite(trace_.steps[i].kind)) writes_.push_back(i);
        if (trace_.steps[i].kind == devio::HidTraceStepKind::GattWatch) watches_.push_back(i);
    }
    // Applies the leading steps, such as a first enumeration, before the program's first call. In
    // Recorded mode anchorMicros_ is still 0, so a step recorded at 500000 µs waits half a second
    // from construction.
    std::unique_lock lock(mutex_);
    releaseLocked();
    lock.unlock();
    // Only Recorded mode needs a thread. In Asap mode, matchedLocked and gattWatch release steps
    // inline.
    if (speed_ == ReplaySpeed::Recorded) worker_ = std::thread([this] { workerLoop(); });
}

// shutdown_ is set under the lock and then broadcast, so the worker, endLoop, blocked reads (which
// return Gone) and waitMonitor (which returns Stopped) all wake. Joining keeps both threads off
// members that are about to be destroyed.
ReplayBackend::~ReplayBackend() {
    {
        const std::lock_guard lock(mutex_);
        shutdown_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
    if (endWatch_.joinable()) endWatch_.join();
}

// Call at most once: assigning over a still-joinable std::thread terminates the process.
void ReplayBackend::onEnd(std::chrono::milliseconds quiet, std::function<void()> handler) {
    endWatch_ = std::thread([this, quiet, handler = std::move(handler)] { endLoop(quiet, handler); });
}

void ReplayBackend::endLoop(std::chrono::milliseconds quiet, const std::function<void()>& handler) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // After a mismatch or on shutdown, the handler is never called.
        if (shutdown_ || !mismatch_.empty()) return;
        // Unreleased steps only move on when a release or a program call notifies, so the wait
        // needs no timeout.
        if (next_ < trace_.steps.size()) {
            changed_.wait(lock);
            continue;
        }
        // Every program call and every release batch moves lastActivity_. Example: the last
        // release is at t with quiet at 200 ms, so the handler runs at t+200 ms unless a call in
        // between pushes the due time later.
        const auto due = lastActivity_ + quiet;
        if (Clock::now() >= due) break;
        changed_.wait_until(lock, due);
    }
    // The handler runs unlocked, so it may call back into this backend.
    lock.unlock();
    handler();
}

std::size_t ReplayBackend::lastLine() const { return trace_.steps.empty() ? 0 : trace_.steps.back().line; }

// Each wake, whether from a notify or a timed-out wait, re-runs releaseLocked. An untimed wait
// means the next step is blocked on a write or watch, or the trace is done.
void ReplayBackend::workerLoop() {
    std::unique_lock lock(mutex_);
    while (!shutdown_) {
        const auto due = releaseLocked();
        if (due) {
            changed_.wait_until(lock, *due);
        } else {
            changed_.wait(lock);
        }
    }
}

std::optional<ReplayBackend::Clock::time_point> ReplayBackend::releaseLocked() {
    bool any = false;
    std::optional<Clock::time_point> waitFor;
    while (next_ < trace_.steps.size()) {
        const devio::HidTraceStep& step = trace_.steps[next_];
        if (isWrite(step.kind)) {
            // This step's position among recorded writes. Example: with writes_ = {3, 7} and next_
            // = 7, the ordinal is 1, so the step passes only once matched_ reaches 2. A passed
            // write applies nothing.
            const auto ordinal = static_cast<std::size_t>(
                std::lower_bound(writes_.begin(), writes_.end(), next_) - writes_.begin());
            if (ordinal >= matched_) break;  // the program has not sent it yet
            ++next_;
            continue;
        }
        if (step.kind == devio::HidTraceStepKind::GattWatch) {
            const auto ordinal = static_cast<std::size_t>(
                std::lower_bound(watches_.begin(), watches_.end(), next_) - watches_.begin());
            if (ordinal >= watched_) break;  // nobody would hear what follows
            ++next_;
            continue;
        }
        // An enumeration is a snapshot of what is present, not an event: it
        // never waits for the clock.
        if (speed_ == ReplaySpeed::Recorded && step.kind != devio::HidTraceStepKind::Enumerate) {
            const auto due = anchor_ + std::chrono::microseconds(std::max<std::int64_t>(0, step.micros - anchorMicros_));
            if (Clock::now() < due) {
                waitFor = due;
                break;
            }
        }
        applyLocked(step);
        ++next_;
        any = true;
    }
    // Touches and notifies only when something was applied, so an idle wake does not restart
    // endLoop's quiet period.
    if (any) {
        touchLocked();
        changed_.notify_all();
    }
    return waitFor;
}

void ReplayBackend::applyLocked(const devio::HidTraceStep& step) {
    switch (step.kind) {
    case devio::HidTraceStepKind::Enumerate:
        // A good enumeration replaces present_ outright. A failed one keeps present_ but makes
        // enumerate() fail until a later good one.
        if (step.enumerateOk) {
            present_ = std::set<std::string>(step.paths.begin(), step.paths.end());
            failedEnumeration_.reset();
        } else {
            failedEnumeration_ = step;
        }
        return;
    case devio::HidTraceStepKind::Arrival:
        present_.insert(step.path);
        pushEventLocked({devio::HidMonitorEventKind::Arrival, step.path, 0});
        return;
    case devio::HidTraceStepKind::Removal:
        nodeLeftLocked(step.path);
        return;
    case devio::HidTraceStepKind::Read:
        // Report bytes go through variance_ before they are queued, the same as the bytes of
        // compared writes.
        deliverLocked(step.path, {step.status, variance_.translate(step.bytes), step.error});
        return;
    case devio::HidTraceStepKind::GattFind:
        gatt_.found(step);
        return;
    case devio::HidTraceStepKind::GattArrival:
        gatt_.arrived(step.path, step.uuid);
        return;
    case devio::HidTraceStepKind::GattRemoval:
        gatt_.left(step.path, step.uuid);
        return;
    case devio::HidTraceStepKind::GattNotify:
        gatt_.notify(step.path, step.object, gattTranslateLocked(step));
        return;
    // releaseLocked consumes these kinds itself and never passes them here.
    case devio::HidTraceStepKind::Write:
    case devio::HidTraceStepKind::GattWrite:
    case devio::HidTraceStepKind::GattWatch:
        return;
    }
}

void ReplayBackend::deliverLocked(const std::string& path, const devio::HidReadResult& result) {
    bool delivered = false;
    // Closed and departed handles take it too: a report that came before
    // the close or the removal is still read (the recording may show it after).
    for (auto& [id, h] : handles_) {
        // Every handle on the path gets its own copy, including several open at once.
        if (h.path != path) continue;
        h.queue.push_back(result);
        delivered = true;
    }
    // The recording's handle may open later here than it did there.
    if (!delivered) unread_[path].push_back(result);
}

// Pending reports for the node are dropped, and openNode refuses it while it is absent. Reports
// already in a handle's queue stay readable before read reports Gone.
void ReplayBackend::nodeLeftLocked(const std::string& path) {
    present_.erase(path);
    unread_.erase(path);
    std::set<std::uint64_t> left;
    for (auto& [id, h] : handles_) {
        // A handle already gone is skipped, so a second removal emits no second HandleRemoval for
        // it.
        if (h.path != path || h.gone) continue;
        h.gone = true;
        left.insert(id);
    }
    for (auto& [id, m] : monitors_) {
        if (!m.started || m.stopped) continue;
        for (const auto& [notification, handle] : m.watches) {
            if (left.count(handle) != 0) m.events.push_back({devio::HidMonitorEventKind::HandleRemoval, path, notification});
        }
        // Each running monitor gets the HandleRemoval events for its watched handles first, then
        // one Removal for the path.
        m.events.push_back({devio::HidMonitorEventKind::Removal, path, 0});
    }
}

void ReplayBackend::pushEventLocked(const devio::HidMonitorEvent& event) {
    for (auto& [id, m] : monitors_) {
        // Events are only queued for started, unstopped monitors; a monitor started later never
        // sees earlier ones.
        if (m.started && !m.stopped) m.events.push_back(event);
    }
}

devio::HidEnumeration ReplayBackend::enumerate() {
    const std::lock_guard lock(mutex_);
    touchLocked();
    devio::HidEnumeration e;
    if (failedEnumeration_) {
        e.ok = false;
        e.error = failedEnumeration_->error;
        e.failedCall = failedEnumeration_->failedCall;
        return e;
    }
    // Nodes come out in present_'s sorted order. A node missing from trace_.nodes reports instance
    // number 0.
    for (const std::string& path : present_) {
        const auto found = trace_.nodes.find(path);
        e.nodes.push_back({path, found == trace_.nodes.end() ? 0 : found->second.instanceNumber});
    }
    return e;
}

devio::HostResult<std::uint64_t> ReplayBackend::openNode(const std::string& path) {
    const std::lock_guard lock(mutex_);
    touchLocked();
    // An absent node fails before the attempt is counted.
    if (present_.count(path) == 0) return devio::HostResult<std::uint64_t>::failure(kNoEntry);
    const devio::HidTraceNode* n = node(path);
    // Failed attempts count too. Example: with opens = {E, 0}, the first open fails with E and
    // every later one succeeds.
    const std::size_t attempt = opens_[path]++;
    if (n && !n->opens.empty()) {
        const devio::HostError error = n->opens[std::min(attempt, n->opens.size() - 1)];
        if (error != 0) return devio::HostResult<std::uint64_t>::failure(error);
    }
    const std::uint64_t id = nextId_++;
    Handle& h = handles_[id];
    h.path = path;
    // Only the first handle opened after the reports were released receives them, in their release
    // order.
    if (const auto unread = unread_.find(path); unread != unread_.end()) {
        h.queue = std::move(unread->second);
        unread_.erase(unread);
    }
    return devio::HostResult<std::uint64_t>::success(id);
}

const devio::HidTraceNode* ReplayBackend::node(const std::string& path) const {
    const auto found = trace_.nodes.find(path);
    return found == trace_.nodes.end() ? nullptr : &found->second;
}

devio::HostResult<std::string> ReplayBackend::instanceFromPath(const std::string& path) {
    const std::lock_guard lock(mutex_);
    const devio::HidTraceNode* n = node(path);
    // Needs a recorded instance and a node that is present now.
    if (!n || !n->instance || present_.count(path) == 0) return devio::HostResult<std::string>::failure(kNoEntry);
    return *n->instance;
}

devio::HostResult<std::string> ReplayBackend::parentInstance(const std::string& instance) {
    // Reads only the const trace_, so it takes no lock; openHint does the same.
    const auto found = trace_.parents.find(instance);
    if (found == trace_.parents.end()) return devio::HostResult<std::string>::failure(kNoEntry);
    return found->second;
}

std::string ReplayBackend::openHint(const std::string& path) {
    const devio::HidTraceNode* n = node(path);
    return n ? n->openHint : std::string();
}

devio::HidReadResult ReplayBackend::read(std::uint64_t id, std::size_t maxLength, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The deadline is fixed at entry, so spurious wakes and repeated loops do not stretch a timed
    // read. A negative timeout waits without limit.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto found = handles_.find(id);
        if (found == handles_.end()) return {devio::HidIoStatus::Closed, {}, kBadHandle};
        Handle& h = found->second;
        // A raised stop wins over queued reports, but only on an open handle.
        if (h.open && h.stop) return {devio::HidIoStatus::Stopped, {}, 0};
        if (!h.queue.empty()) {
            touchLocked();
            devio::HidReadResult r = std::move(h.queue.front());
            h.queue.pop_front();
            // A recorded Gone read marks the handle, so the next read with an empty queue answers
            // Gone.
            if (r.status == devio::HidIoStatus::Gone) h.gone = true;
            if (r.data.size() > maxLength) r.data.resize(maxLength);
            return r;
        }
        // A closed handle with an empty queue is Closed, and a gone one is Gone. Queued reports
        // still come first in both cases.
        if (!h.open) return {devio::HidIoStatus::Closed, {}, kBadHandle};
        if (h.gone || shutdown_) return {devio::HidIoStatus::Gone, {}, kNoDevice};
        if (timeout.count() < 0) {
            changed_.wait(lock);
        } else if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
            // Re-checks after the timeout: a report that arrived meanwhile is returned on the next
            // loop instead, and a released handle answers Closed.
            if (handles_.count(id) != 0 && handles_[id].queue.empty()) return {devio::HidIoStatus::Timeout, {}, 0};
        }
    }
}

void ReplayBackend::setStop(std::uint64_t id, bool raised) {
    {
        const std::lock_guard lock(mutex_);
        const auto found = handles_.find(id);
        if (found == handles_.end()) return;
        // A raised stop makes blocked and later reads answer Stopped; lowering it lets reads take
        // reports again.
        found->second.stop = raised;
    }
    changed_.notify_all();
}

devio::HidWriteResult ReplayBackend::write(std::uint64_t id, const std::vector<std::uint8_t>& report) {
    std::unique_lock lock(mutex_);
    // Captured so that only the call that turns mismatch_ from empty to set runs the handler.
    const bool matchedBefore = mismatch_.empty();
    const devio::HidWriteResult result = writeLocked(id, report);
    reportMismatch(lock, matchedBefore);
    return result;
}

void ReplayBackend::reportMismatch(std::unique_lock<std::mutex>& lock, bool matchedBefore) {
    if (!matchedBefore || mismatch_.empty() || !onMismatch_) return;
    // The handler is copied before unlocking, so a concurrent onMismatch cannot change it
    // mid-call. The caller's lock stays unlocked, and unique_lock's destructor then leaves it
    // alone.
    const std::function<void()> handler = onMismatch_;
    lock.unlock();
    handler();
}

void ReplayBackend::onMismatch(std::function<void()> handler) {
    const std::lock_guard lock(mutex_);
    onMismatch_ = std::move(handler);
}

devio::HidWriteResult ReplayBackend::writeLocked(std::uint64_t id, const std::vector<std::uint8_t>& report) {
    touchLocked();
    const auto found = handles_.find(id);
    // A write on an unknown or closed handle fails without using up a recorded write.
    if (found == handles_.end() || !found->second.open) return {devio::HidIoStatus::Closed, kBadHandle};
    // After the first mismatch, every write fails with kIo and nothing more is compared.
    if (!mismatch_.empty()) return {devio::HidIoStatus::Error, kIo};
    const std::string got = describe(found->second.path, report);
    const devio::HidTraceStep* expected = expectedWriteLocked(got);
    if (!expected) return {devio::HidIoStatus::Error, kIo};
    if (expected->kind != devio::HidTraceStepKind::Write || expected->path != found->second.path ||
        !variance_.matches(expected->bytes, report)) {
        // matched_ + 1 is the 1-based number of this write among all writes, HID and GATT
        // together.
        failLocked("replay: write " + std::to_string(matched_ + 1) + " does not match the recording (line " +
                   std::to_string(expected->line) + "): expected to " + describe(*expected) + "; got to " + got);
        return {devio::HidIoStatus::Error, kIo};
    }
    matchedLocked(*expected);
    // Returns the recorded outcome, so a write that failed in the recording fails here too.
    return {expected->status, expected->error};
}

const devio::HidTraceStep* ReplayBackend::expectedWriteLocked(const std::string& got) {
    if (matched_ < writes_.size()) return &trace_.steps[writes_[matched_]];
    // The program sent more writes than the recording holds; this also counts as the mismatch.
    failLocked("replay: write " + std::to_string(matched_ + 1) + " goes beyond the recording, which ends after " +
               std::to_string(writes_.size()) + " writes; got to " + got);
    return nullptr;
}

void ReplayBackend::matchedLocked(const devio::HidTraceStep& expected) {
    ++matched_;
    // Re-anchors the recorded clock at this write. Later gaps then count from when the program
    // actually sent it, so a slow program does not make the following steps fire early.
    anchor_ = Clock::now();
    anchorMicros_ = expected.micros;
    if (speed_ == ReplaySpeed::Asap) {
        releaseLocked();
    } else {
        changed_.notify_all();
    }
}

devio::HostResult<bool> ReplayBackend::gattWrite(std::uint64_t handle, const std::string& characteristic,
                                                 const std::vector<std::uint8_t>& value, devio::GattWriteKind kind) {
    std::unique_lock lock(mutex_);
    const bool matchedBefore = mismatch_.empty();
    const devio::HostResult<bool> result = gattWriteLocked(handle, characteristic, value, kind);
    reportMismatch(lock, matchedBefore);
    return result;
}

devio::HostResult<bool> ReplayBackend::gattWriteLocked(std::uint64_t handle, const std::string& characteristic,
                                                       const std::vector<std::uint8_t>& value,
                                                       devio::GattWriteKind kind) {
    touchLocked();
    const auto path = gatt_.pathOf(handle);
    // The GATT handle must be known to gatt_ and still open.
    if (!path || !gatt_.isOpen(handle)) return devio::HostResult<bool>::failure(kNoDevice);
    if (!mismatch_.empty()) return devio::HostResult<bool>::failure(kIo);
    const std::string got = describeGatt(*path, characteristic, kind, value);
    const devio::HidTraceStep* expected = expectedWriteLocked(got);
    if (!expected) return devio::HostResult<bool>::failure(kIo);
    if (expected->kind != devio::HidTraceStepKind::GattWrite || expected->path != *path ||
        expected->object != characteristic || expected->writeKind != kind || !gattMatchesLocked(*expected, value)) {
        failLocked("replay: write " + std::to_string(matched_ + 1) + " does not match the recording (line " +
                   std::to_string(expected->line) + "): expected to " + describe(*expected) + "; got to " + got);
        return devio::HostResult<bool>::failure(kIo);
    }
    matchedLocked(*expected);
    if (expected->status != devio::HidIoStatus::Ok) return devio::HostResult<bool>::failure(expected->error);
    return devio::HostResult<bool>::success(true);
}

bool ReplayBackend::gattMatchesLocked(const devio::HidTraceStep& expected, const std::vector<std::uint8_t>& value) {
    const auto variable = tavroVariable(gatt_.characteristic(expected.path, expected.object));
    // For Tavro characteristics both sides are padded into full reports, so variance_ compares
    // what it compares for HID writes. Example: recorded [a, b] and written [a, b, 0] on the
    // variable characteristic pad to the same report. Other characteristics need exactly equal
    // bytes.
    if (!variable) return expected.bytes == value;
    return variance_.matches(reportOf(expected.bytes, *variable), reportOf(value, *variable));
}

std::vector<std::uint8_t> ReplayBackend::gattTranslateLocked(const devio::HidTraceStep& notified) const {
    const auto variable = tavroVariable(gatt_.characteristic(notified.path, notified.object));
    if (!variable) return notified.bytes;
    // The translated report is cut back to the recorded value's length, so a notification keeps
    // its recorded size.
    return valueOf(variance_.translate(reportOf(notified.bytes, *variable)), *variable, notified.bytes.size());
}

devio::HostResult<devio::GattRegistrationId> ReplayBackend::gattWatch(const std::string& uuid,
                                                                      ReplayGattBackend::ServiceCallback callback) {
    const std::lock_guard lock(mutex_);
    touchLocked();
    // Each call takes the next recorded watch, even one that fails. Calls beyond the recorded
    // watches succeed and do not re-anchor.
    const std::size_t ordinal = watched_++;
    const devio::HidTraceStep* recorded = ordinal < watches_.size() ? &trace_.steps[watches_[ordinal]] : nullptr;
    if (recorded) {
        // Re-anchors the recorded clock like a matched write, so gaps after the watch count from
        // now.
        anchor_ = Clock::now();
        anchorMicros_ = recorded->micros;
    }
    auto result = recorded && recorded->error != 0
                      ? devio::HostResult<devio::GattRegistrationId>::failure(recorded->error)
                      // Registered before the steps after it are released, so that it hears them.
                      : devio::HostResult<devio::GattRegistrationId>::success(gatt_.watch(uuid, std::move(callback)));
    // Release runs after registration, so a notification released by this watch finds the new
    // callback.
    if (speed_ == ReplaySpeed::Asap) {
        releaseLocked();
    } else {
        changed_.notify_all();
    }
    return result;
}

void ReplayBackend::touch() {
    const std::lock_guard lock(mutex_);
    touchLocked();
}

void ReplayBackend::failLocked(std::string message) {
    // Keeps only the first message. The notify lets waitUntilDone and endLoop see the mismatch.
    if (mismatch_.empty()) mismatch_ = std::move(message);
    changed_.notify_all();
}

void ReplayBackend::close(std::uint64_t id) {
    {
        const std::lock_guard lock(mutex_);
        touchLocked();
        const auto found = handles_.find(id);
        if (found == handles_.end()) return;
        // The handle stays in handles_: queued reports remain readable, and a blocked read wakes
        // to answer Closed once they run out.
        found->second.open = false;
    }
    changed_.notify_all();
}

void ReplayBackend::release(std::uint64_t id) {
    {
        const std::lock_guard lock(mutex_);
        // Later calls with the id answer Closed or kBadHandle. Reports for its path go to unread_
        // if no other handle is on it.
        handles_.erase(id);
    }
    changed_.notify_all();
}

bool ReplayBackend::isOpen(std::uint64_t id) {
    const std::lock_guard lock(mutex_);
    const auto found = handles_.find(id);
    return found != handles_.end() && found->second.open;
}

std::string ReplayBackend::pathOf(std::uint64_t id) {
    const std::lock_guard lock(mutex_);
    const auto found = handles_.find(id);
    return found == handles_.end() ? std::string() : found->second.path;
}

std::uint64_t ReplayBackend::createMonitor() {
    const std::lock_guard lock(mutex_);
    // Monitors, handles and notifications share nextId_, so their ids never collide.
    const std::uint64_t id = nextId_++;
    monitors_[id];
    return id;
}

devio::HostResult<bool> ReplayBackend::startMonitor(std::uint64_t id) {
    const std::lock_guard lock(mutex_);
    // A recorded monitor error makes every start fail.
    if (trace_.monitorError) return devio::HostResult<bool>::failure(*trace_.monitorError);
    monitors_[id].started = true;
    return devio::HostResult<bool>::success(true);
}

devio::HidMonitorEvent ReplayBackend::waitMonitor(std::uint64_t id) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // An unknown id gets a fresh, unstarted entry here, which waits until stopped or shut
        // down.
        Monitor& m = monitors_[id];
        // Stopped wins over queued events, which are then never read.
        if (m.stopped || shutdown_) return {devio::HidMonitorEventKind::Stopped, {}, 0};
        if (!m.events.empty()) {
            devio::HidMonitorEvent e = std::move(m.events.front());
            m.events.pop_front();
            return e;
        }
        // A queued event comes before a pending wake; several wakes before one wait give a single
        // Wake.
        if (m.wakePending) {
            m.wakePending = false;
            return {devio::HidMonitorEventKind::Wake, {}, 0};
        }
        changed_.wait(lock);
    }
}

void ReplayBackend::wakeMonitor(std::uint64_t id) {
    {
        const std::lock_guard lock(mutex_);
        monitors_[id].wakePending = true;
    }
    changed_.notify_all();
}

void ReplayBackend::stopMonitor(std::uint64_t id) {
    {
        const std::lock_guard lock(mutex_);
        monitors_[id].stopped = true;
    }
    changed_.notify_all();
}

devio::HostResult<devio::HidNotificationId> ReplayBackend::watch(std::uint64_t monitor, std::uint64_t handle) {
    const std::lock_guard lock(mutex_);
    const auto found = handles_.find(handle);
    // Only open handles that are not gone can be watched.
    if (found == handles_.end() || !found->second.open || found->second.gone) {
        return devio::HostResult<devio::HidNotificationId>::failure(kNoDevice);
    }
    const devio::HidNotificationId id = nextId_++;
    // nodeLeftLocked uses this map to send the notification id with HandleRemoval.
    monitors_[monitor].watches[id] = handle;
    return devio::HostResult<devio::HidNotificationId>::success(id);
}

void ReplayBackend::unwatch(std::uint64_t monitor, devio::HidNotificationId notification) {
    const std::lock_guard lock(mutex_);
    monitors_[monitor].watches.erase(notification);
}

std::string ReplayBackend::mismatch() {
    const std::lock_guard lock(mutex_);
    return mismatch_;
}

std::size_t ReplayBackend::matchedWrites() {
    const std::lock_guard lock(mutex_);
    return matched_;
}

bool ReplayBackend::waitUntilDone(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Also true after a mismatch, not only when the trace is done; false when the time runs out
    // first.
    return changed_.wait_for(lock, timeout, [&] { return next_ >= trace_.steps.size() || !mismatch_.empty(); });
}

}  // namespace sim
