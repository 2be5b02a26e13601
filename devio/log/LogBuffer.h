#pragma once
// The buffered writer: records bound for the log file go into a lock-free
// ring (LogRing) and a single low-priority thread writes them in order. The
// ring grows when it gets crowded; records that find no room are counted and
// reported. After shutdown every record is written directly.

#include "devio/log/LogRing.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace devio {

class LogFile;

class LogBuffer {
public:
    static constexpr std::uint32_t kDefaultEntryCount = 30000;
    static constexpr std::uint32_t kDefaultTextSize = 3000000;
    // Growth stops at this multiple of the first ring's sizes.
    static constexpr std::uint32_t kMaxGrowth = 32;

    struct Hooks {
        // The writer's own lines, tag "xlog"; returns what the logging call returns.
        std::function<bool(unsigned level, const char* function, const char* text)> log;
        std::function<void()> freeTags;
        std::function<void()> aboutToJoin;
        // Called once by the writer that installs the first ring.
        std::function<void()> registerShutdown;
    };

    // file may be null (no log file: records are taken out and dropped).
    LogBuffer(LogFile* file, Hooks hooks, std::uint32_t entryCount = kDefaultEntryCount,
              std::uint32_t textSize = kDefaultTextSize, bool withThread = true,
              std::chrono::milliseconds idleFlush = std::chrono::milliseconds(10000));
    ~LogBuffer();
    LogBuffer(const LogBuffer&) = delete;
    LogBuffer& operator=(const LogBuffer&) = delete;

    // False when the record found no room (it is counted as lost).
    bool insert(std::uint64_t monotonicUs, std::uint64_t wallUs, std::uint32_t threadId,
                unsigned level, const char* tag, const char* function, const char* message,
                std::size_t messageLength);
    // Writes at most one record; true if one was written or one is still being filled.
    bool output_from_oldest_buffer();
    void report_overruns();
    void shutdown();

    bool isShutDown() const { return direct_.load(std::memory_order_acquire); }
    std::uint32_t lostCount() const { return lost_.load(); }
    // Records reserved and not yet written, read from the ring positions.
    std::int64_t pendingCount() const;
    // Entry count and text size of the active ring; {0, 0} before the first record.
    LogRing::Usage activeSize() const;

private:
    void logthreadproc();
    LogRing* installFirstRing();
    LogRing::Take outputOne();
    LogRing::Take outputLocked(int maxRecords);
    bool activeHasPending() const;
    LogRing::Take takeFrom(LogRing& ring);
    void growIfCrowded(LogRing& active);
    void drain();
    void wake(const LogRing& ring);
    void writeDirect(std::uint64_t monotonicUs, std::uint64_t wallUs, std::uint32_t threadId,
                     unsigned level, const char* tag, const char* function, const char* message,
                     std::size_t messageLength);
    bool log(unsigned level, const char* function, const char* text);

    LogFile* const file_;
    const Hooks hooks_;
    const std::uint32_t entryCount_;
    const std::uint32_t textSize_;
    const bool withThread_;
    const std::chrono::milliseconds idleFlush_;

    // Read by every writer, written rarely: kept away from the lines that the
    // log thread or the losing writers write.
    alignas(64) std::atomic<LogRing*> active_{nullptr};
    std::atomic<bool> shuttingDown_{false};
    std::atomic<bool> direct_{false};
    alignas(64) std::atomic<std::uint32_t> lost_{0};
    // Set by the log thread before it waits; the writer that clears it wakes the thread.
    alignas(64) std::atomic<bool> sleeping_{false};
    // Set while the log thread waits a short while for more records; a writer
    // that finds the ring crowded clears it and wakes the thread.
    std::atomic<bool> lingering_{false};

    // The reader side: one thread at a time takes records out.
    alignas(64) mutable std::recursive_mutex readerMutex_;
    std::vector<std::unique_ptr<LogRing>> rings_;  // every ring ever made, kept for late writers
    std::vector<LogRing*> list_;                   // rings still being drained, oldest first

    alignas(64) std::mutex mutex_;  // the writer mutex: condition variable and thread handle
    std::condition_variable wakeup_;
    std::thread thread_;
};

}  // namespace devio
