#include "devio/log/LogBuffer.h"

#include "devio/log/LogFile.h"
#include "devio/log/LogText.h"
#include "devio/platform/XLogPlatform.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace devio {

namespace {

// Set while this thread takes a record out, so that a line logged from inside
// (a failed write) does not try to drain again half-way through a record.
thread_local bool t_outputting = false;

constexpr const char* kShutdown = "devio::LogBuffer::shutdown";

// Records the log thread writes per turn of the reader lock.
constexpr int kBatch = 256;

// How long the log thread waits for more records before it sleeps until woken.
constexpr std::chrono::milliseconds kLinger{5};

}  // namespace

LogBuffer::LogBuffer(LogFile* file, Hooks hooks, std::uint32_t entryCount, std::uint32_t textSize,
                     bool withThread, std::chrono::milliseconds idleFlush)
    : file_(file),
      hooks_(std::move(hooks)),
      entryCount_(entryCount),
      textSize_(textSize),
      withThread_(withThread),
      idleFlush_(idleFlush) {}

LogBuffer::~LogBuffer() {
    shuttingDown_.store(true);
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        thread = std::move(thread_);
    }
    wakeup_.notify_all();
    if (thread.joinable()) thread.join();
}

bool LogBuffer::log(unsigned level, const char* function, const char* text) {
    return hooks_.log ? hooks_.log(level, function, text) : true;
}

LogRing::Usage LogBuffer::activeSize() const {
    const LogRing* ring = active_.load(std::memory_order_acquire);
    return ring == nullptr ? LogRing::Usage{0, 0} : LogRing::Usage{ring->entryCount(), ring->textSize()};
}

bool LogBuffer::insert(std::uint64_t monotonicUs, std::uint64_t wallUs, std::uint32_t threadId,
                       unsigned level, const char* tag, const char* function, const char* message,
                       std::size_t messageLength) {
    if (direct_.load(std::memory_order_acquire)) {
        writeDirect(monotonicUs, wallUs, threadId, level, tag, function, message, messageLength);
        return true;
    }
    const std::size_t tagLength = std::strlen(tag);
    const std::size_t functionLength = std::strlen(function);
    const std::size_t length = LogText::recordLength(tagLength, functionLength, messageLength);
    if (length > textSize_) {
        lost_.fetch_add(1);
        return false;
    }
    const auto need = static_cast<std::uint32_t>(length);

    LogRing* ring = active_.load(std::memory_order_acquire);
    if (ring == nullptr) ring = installFirstRing();
    LogRing::Slot slot{};
    for (;;) {
        const auto result = ring->reserve(need, slot, [this] { report_overruns(); });
        if (result == LogRing::Reserve::Reserved) break;
        if (result == LogRing::Reserve::Full) {
            lost_.fetch_add(1);
            return false;
        }
        ring = active_.load(std::memory_order_acquire);  // closed: a newer ring took over
    }
    LogText::buildRecord(ring->textFor(slot), {tag, tagLength}, {function, functionLength},
                         {message, messageLength});
    ring->publish(slot, monotonicUs, wallUs, threadId, level, need);
    wake(*ring);
    if (shuttingDown_.load(std::memory_order_seq_cst)) drain();
    return true;
}

LogRing* LogBuffer::installFirstRing() {
    auto fresh = std::make_unique<LogRing>(entryCount_, textSize_);
    LogRing* ring = fresh.get();
    {
        // The reader sees the ring in its list as soon as it sees it active.
        std::lock_guard reader(readerMutex_);
        LogRing* expected = nullptr;
        if (!active_.compare_exchange_strong(expected, ring, std::memory_order_acq_rel)) {
            return expected;
        }
        rings_.push_back(std::move(fresh));
        list_.push_back(ring);
    }
    bool started = false;
    {
        std::lock_guard lock(mutex_);
        if (withThread_ && !shuttingDown_.load()) {
            thread_ = std::thread(&LogBuffer::logthreadproc, this);
            started = true;
        }
    }
    if (started && hooks_.registerShutdown) hooks_.registerShutdown();
    return ring;
}

void LogBuffer::wake(const LogRing& ring) {
    if (lingering_.load(std::memory_order_seq_cst)) {
        const LogRing::Usage usage = ring.usage();
        if (!ring.entriesCrowded(usage) && !ring.textCrowded(usage)) return;
        if (!lingering_.exchange(false, std::memory_order_seq_cst)) return;
        { std::lock_guard lock(mutex_); }
        wakeup_.notify_one();
        return;
    }
    // A plain load while the thread works; of several writers that find it
    // asleep, only the one that clears the flag takes the lock and notifies.
    if (!sleeping_.load(std::memory_order_seq_cst)) return;
    if (!sleeping_.exchange(false, std::memory_order_seq_cst)) return;
    { std::lock_guard lock(mutex_); }
    wakeup_.notify_one();
}

void LogBuffer::writeDirect(std::uint64_t monotonicUs, std::uint64_t wallUs,
                            std::uint32_t threadId, unsigned level, const char* tag,
                            const char* function, const char* message, std::size_t messageLength) {
    if (file_ == nullptr) return;
    const std::size_t tagLength = std::strlen(tag);
    const std::size_t functionLength = std::strlen(function);
    std::string record(LogText::recordLength(tagLength, functionLength, messageLength), '\0');
    LogText::buildRecord(record.data(), {tag, tagLength}, {function, functionLength},
                         {message, messageLength});
    file_->output_to_file(monotonicUs, wallUs, threadId, level, record.data());
    file_->flush("insert");
}

void LogBuffer::report_overruns() {
    if (lost_.load(std::memory_order_relaxed) == 0) return;
    const std::uint32_t lost = lost_.exchange(0);
    if (lost == 0) return;
    char text[128];
    std::snprintf(text, sizeof text,
                  "xLog overrun detected by reader, lost %d messages around this time",
                  static_cast<int>(lost));
    if (!log(0, "devio::LogBuffer::report_overruns", text)) lost_.fetch_add(lost);
}

bool LogBuffer::output_from_oldest_buffer() {
    return outputLocked(1) != LogRing::Take::Empty;
}

// Taken when at least one record was written.
LogRing::Take LogBuffer::outputLocked(int maxRecords) {
    std::lock_guard reader(readerMutex_);
    const bool outer = t_outputting;
    t_outputting = true;
    auto result = LogRing::Take::Empty;
    for (int i = 0; i < maxRecords; ++i) {
        const auto one = outputOne();
        if (one != LogRing::Take::Taken) {
            if (i == 0) result = one;
            break;
        }
        result = one;
    }
    for (LogRing* ring : list_) ring->release();
    t_outputting = outer;
    return result;
}

std::int64_t LogBuffer::pendingCount() const {
    std::lock_guard reader(readerMutex_);
    std::int64_t pending = 0;
    for (const LogRing* ring : list_) pending += ring->usage().entries;
    return pending;
}

bool LogBuffer::activeHasPending() const {
    // Once the reader found every ring empty, older rings are closed: only the
    // active one can receive records.
    const LogRing* ring = active_.load(std::memory_order_acquire);
    return ring != nullptr && ring->hasPending();
}

LogRing::Take LogBuffer::takeFrom(LogRing& ring) {
    // Released to the writers at the end of the batch (outputLocked).
    return ring.take(
        [this](const LogRing::Entry& entry, const char* text) {
            if (file_ != nullptr) {
                file_->output_to_file(entry.monotonicUs, entry.wallUs, entry.threadId, entry.level,
                                      text);
            }
        },
        false);
}

LogRing::Take LogBuffer::outputOne() {
    LogRing* active = active_.load(std::memory_order_acquire);
    if (active == nullptr) return LogRing::Take::Empty;
    growIfCrowded(*active);
    while (list_.size() >= 2) {
        LogRing* oldest = list_.front();
        const auto result = takeFrom(*oldest);
        if (result != LogRing::Take::Empty) return result;
        if (!oldest->closeIfEmpty()) continue;  // a late writer just reserved in it
        char text[128];
        std::snprintf(text, sizeof text, "xLog deleting old log buffer containing %u/%u",
                      oldest->entryCount(), oldest->textSize());
        list_.erase(list_.begin());
        oldest->releaseStorage();
        log(2, "devio::LogBuffer::output_from_oldest_buffer", text);
    }
    return takeFrom(list_.empty() ? *active_.load(std::memory_order_acquire) : *list_.front());
}

void LogBuffer::growIfCrowded(LogRing& active) {
    const auto usage = active.usage();
    const bool byEntries = active.entriesCrowded(usage);
    const bool byText = active.textCrowded(usage);
    if (!byEntries && !byText) return;
    const std::uint64_t entries = std::uint64_t{active.entryCount()} * (byEntries ? 3 : 2);
    const std::uint64_t bytes = std::uint64_t{active.textSize()} * (byText ? 3 : 2);
    // Bounded so that a starved log thread cannot take all memory; past this,
    // records are counted as lost and reported instead.
    if (entries > std::uint64_t{entryCount_} * kMaxGrowth ||
        bytes > std::uint64_t{textSize_} * kMaxGrowth) {
        return;
    }
    auto fresh = std::make_unique<LogRing>(static_cast<std::uint32_t>(entries),
                                           static_cast<std::uint32_t>(bytes));
    LogRing* expected = &active;
    char text[160];
    if (!active_.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) {
        log(0, "devio::LogBuffer::output_from_oldest_buffer", "xLog logbuffer update failed");
        return;
    }
    list_.push_back(fresh.get());
    rings_.push_back(std::move(fresh));
    // Reported into the new buffer: the crowded one may have no room for the line.
    report_overruns();
    std::snprintf(text, sizeof text, "xLog enlarged buffer from %u/%u to %u/%u, currently using %u/%u",
                  active.entryCount(), active.textSize(), static_cast<unsigned>(entries),
                  static_cast<unsigned>(bytes), usage.entries, usage.bytes);
    log(2, "devio::LogBuffer::output_from_oldest_buffer", text);
}

void LogBuffer::drain() {
    if (t_outputting) return;
    for (;;) {
        const auto result = outputLocked(kBatch);
        if (result == LogRing::Take::Empty) return;
        if (result == LogRing::Take::Incomplete) std::this_thread::yield();
    }
}

void LogBuffer::logthreadproc() {
    platform::XLogPlatformSpecific::lowerCurrentThreadPriority();
    bool flushedOnce = false;
    for (;;) {
        const auto result = outputLocked(kBatch);
        if (result == LogRing::Take::Taken) continue;
        if (result == LogRing::Take::Incomplete) {
            std::this_thread::yield();
            continue;
        }
        if (shuttingDown_.load()) {
            log(2, "devio::LogBuffer::logthreadproc", "log thread exiting");
            return;
        }
        std::unique_lock lock(mutex_);
        // Busy writers would otherwise wake this thread for nearly every
        // record, each wake-up a system call on the writer's time: linger a
        // while and take what arrives meanwhile unasked (a crowded ring still
        // calls at once).
        lingering_.store(true, std::memory_order_seq_cst);
        wakeup_.wait_for(lock, kLinger, [this] {
            return !lingering_.load(std::memory_order_seq_cst) || shuttingDown_.load();
        });
        lingering_.store(false, std::memory_order_seq_cst);
        if (activeHasPending() || shuttingDown_.load()) continue;
        sleeping_.store(true, std::memory_order_seq_cst);
        // A writer that reserved before the flag was set may not have seen it.
        if (activeHasPending() || shuttingDown_.load()) {
            sleeping_.store(false, std::memory_order_seq_cst);
            continue;
        }
        const bool woken = wakeup_.wait_for(lock, idleFlush_, [this] {
            return !sleeping_.load(std::memory_order_seq_cst) || shuttingDown_.load();
        });
        sleeping_.store(false, std::memory_order_seq_cst);
        lock.unlock();
        if (!woken && file_ != nullptr && file_->isOpen()) {
            file_->flush("logthreadproc");
            if (!flushedOnce) {
                flushedOnce = true;
                log(2, "devio::LogBuffer::logthreadproc", "First flush");
            }
        }
    }
}

void LogBuffer::shutdown() {
    if (shuttingDown_.exchange(true)) {
        log(2, kShutdown, "already shut down");
        return;
    }
    log(2, kShutdown, "_shutdown set to true");
    { std::lock_guard lock(mutex_); }
    log(2, kShutdown, "notifying logging thread of shutdown");
    wakeup_.notify_all();
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        thread = std::move(thread_);
    }
    if (thread.joinable()) {
        log(2, kShutdown, "joining log thread");
        if (hooks_.aboutToJoin) hooks_.aboutToJoin();
        thread.join();
    }
    drain();
    direct_.store(true, std::memory_order_seq_cst);
    drain();  // a record reserved just before the switch
    if (file_ != nullptr) file_->flush("shutdown");
    log(2, kShutdown, "freeing tag info");
    if (hooks_.freeTags) hooks_.freeTags();
    log(2, kShutdown, "logging is now direct to file, all tags enabled");
}

}  // namespace devio
