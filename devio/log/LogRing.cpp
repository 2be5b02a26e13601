/*
 * Holds the ring storage and the three packed positions: writers advance write_, and the reader
 * advances taken_ and copies it to read_ on release. Writers see only read_ as freed space. A
 * writer's publish flips an entry's state to 0, which is what the reader's take waits for.
 */
#include "devio/log/LogRing.h"

namespace devio {

LogRing::LogRing(std::uint32_t entryCount, std::uint32_t textSize)
    : entryCount_(entryCount),
      textSize_(textSize),
      entries_(new Entry[entryCount]),
      text_(new char[textSize]) {}

LogRing::Usage LogRing::usage() const {
    const std::uint64_t write = write_.load(std::memory_order_acquire);
    const std::uint64_t read = taken_.load(std::memory_order_relaxed);
    if (write == kClosed) return {0, 0};
    // Adding the size before the modulo avoids unsigned underflow on wrap. With 10 entries, read 8
    // and write 2 give (10 - 8 + 2) % 10 = 4.
    return {(entryCount_ - entryOf(read) + entryOf(write)) % entryCount_,
            (textSize_ - offsetOf(read) + offsetOf(write)) % textSize_};
}

void LogRing::publish(const Slot& slot, std::uint64_t monotonicUs, std::uint64_t wallUs,
                      std::uint32_t threadId, std::uint32_t level, std::uint32_t length) {
    Entry& entry = entries_[slot.entry];
    entry.skip = slot.skip;
    entry.monotonicUs = monotonicUs;
    entry.wallUs = wallUs;
    entry.threadId = threadId;
    entry.level = level;
    entry.length = length;
    // The state store comes last, so a reader that exchanges it to 0 sees all the fields above.
    entry.state.store(0, std::memory_order_seq_cst);
}

bool LogRing::hasPending() const {
    const std::uint64_t write = write_.load(std::memory_order_seq_cst);
    const std::uint64_t read = taken_.load(std::memory_order_relaxed);
    return write != kClosed && entryOf(write) != entryOf(read);
}

void LogRing::release() {
    read_.store(taken_.load(std::memory_order_relaxed), std::memory_order_release);
}

bool LogRing::closeIfEmpty() {
    // Released first, so every record taken out counts as freed when the position is compared.
    release();
    std::uint64_t expected = read_.load(std::memory_order_relaxed);
    // Succeeds only if write_ equals read_, that is if no record was reserved past what the reader
    // freed; a writer reserving at the same moment makes it fail.
    return write_.compare_exchange_strong(expected, kClosed, std::memory_order_acq_rel);
}

void LogRing::releaseStorage() {
    entries_.reset();
    text_.reset();
}

}  // namespace devio
