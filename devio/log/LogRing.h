#pragma once
// One lock-free ring of log records: an entry ring and a text ring. Any
// number of writers reserve space by compare-and-exchange of the packed
// write position; one reader at a time takes records out in reservation order.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

namespace devio {

class LogRing {
public:
    // One cache line each: neighbouring entries are filled by different writers.
    struct alignas(64) Entry {
        std::uint32_t skip = 0;
        std::uint64_t monotonicUs = 0;
        std::uint64_t wallUs = 0;
        std::uint32_t threadId = 0;
        std::uint32_t level = 0;
        std::uint32_t length = 0;
        std::atomic<std::uint32_t> state{1};  // 1 free or being filled, 0 complete
    };

    struct Usage {
        std::uint32_t entries;
        std::uint32_t bytes;
    };

    enum class Reserve { Reserved, Full, Closed };
    enum class Take { Empty, Incomplete, Taken };

    struct Slot {
        std::uint32_t entry;
        std::uint32_t offset;  // where the text goes
        std::uint32_t skip;
    };

    static constexpr std::uint32_t kTextReserve = 100;
    static constexpr std::uint32_t kEntryReserve = 2;

    LogRing(std::uint32_t entryCount, std::uint32_t textSize);

    std::uint32_t entryCount() const { return entryCount_; }
    std::uint32_t textSize() const { return textSize_; }
    // What the reader has not taken out yet.
    Usage usage() const;
    // More than a third of the entries or of the text in use.
    bool entriesCrowded(Usage u) const { return u.entries >= entryCount_ - entryCount_ / 3 * 2; }
    bool textCrowded(Usage u) const { return u.bytes >= textSize_ - textSize_ / 3 * 2; }

    // Reserves room for need bytes of text. beforeCommit runs once per attempt
    // that found room, just before the position is exchanged.
    template <class BeforeCommit>
    Reserve reserve(std::uint32_t need, Slot& slot, BeforeCommit&& beforeCommit);

    // Where the text of a reserved slot goes (written in place, no extra copy).
    char* textFor(const Slot& slot) { return text_.get() + slot.offset; }
    // Fills the entry of a reserved slot whose text is written, and publishes it.
    void publish(const Slot& slot, std::uint64_t monotonicUs, std::uint64_t wallUs,
                 std::uint32_t threadId, std::uint32_t level, std::uint32_t length);

    // Takes the oldest record out, calling emit(entry, text) for it. Without
    // release its space stays reserved until release(), so that a reader
    // taking many records frees them to the writers at once.
    template <class Emit>
    Take take(Emit&& emit, bool release = true);
    void release();

    // A record is reserved (complete or not) and not yet taken out. Ordered
    // with the writers' reservation, so a reader that finds nothing here after
    // announcing that it sleeps is certain to be woken by the next writer.
    bool hasPending() const;

    // Refuses all further reservations when nothing is pending; true if closed.
    bool closeIfEmpty();
    // Frees the arrays of a closed ring; only the positions stay readable.
    void releaseStorage();

    static std::uint64_t pack(std::uint32_t entry, std::uint32_t offset) {
        return (static_cast<std::uint64_t>(entry) << 32) | offset;
    }
    static std::uint32_t entryOf(std::uint64_t position) { return static_cast<std::uint32_t>(position >> 32); }
    static std::uint32_t offsetOf(std::uint64_t position) { return static_cast<std::uint32_t>(position); }

private:
    static constexpr std::uint64_t kClosed = ~std::uint64_t{0};

    const std::uint32_t entryCount_;
    const std::uint32_t textSize_;
    std::unique_ptr<Entry[]> entries_;
    std::unique_ptr<char[]> text_;
    alignas(64) std::atomic<std::uint64_t> write_{0};
    alignas(64) std::atomic<std::uint64_t> read_{0};
    // The reader's own position: ahead of read_ by what it took and has not released.
    alignas(64) std::atomic<std::uint64_t> taken_{0};
};

template <class BeforeCommit>
LogRing::Reserve LogRing::reserve(std::uint32_t need, Slot& slot, BeforeCommit&& beforeCommit) {
    // Positions are always below the sizes, so a wrap is one subtraction, not a division.
    const std::uint32_t s = textSize_;
    const std::uint32_t n = entryCount_;
    std::uint64_t write = write_.load(std::memory_order_acquire);
    for (;;) {
        if (write == kClosed) return Reserve::Closed;
        const std::uint32_t entryW = entryOf(write);
        const std::uint32_t textW = offsetOf(write);
        const std::uint32_t skip = (s - textW < need) ? s - textW : 0;
        const std::uint64_t read = read_.load(std::memory_order_acquire);
        const std::uint32_t textR = offsetOf(read);
        const std::uint32_t entryR = entryOf(read);
        const std::int64_t usedBytes = textW >= textR ? textW - textR : s - textR + textW;
        const std::int64_t usedEntries = entryW >= entryR ? entryW - entryR : n - entryR + entryW;
        if (usedBytes >= std::int64_t{s} - skip - need - kTextReserve ||
            usedEntries >= std::int64_t{n} - kEntryReserve) {
            return Reserve::Full;
        }
        beforeCommit();
        std::uint32_t textNext = skip + textW + need;  // below 2 * s
        if (textNext >= s) textNext -= s;
        const std::uint64_t next = pack(entryW + 1 == n ? 0 : entryW + 1, textNext);
        // Sequentially consistent: pairs with the reader's check in hasPending().
        if (write_.compare_exchange_weak(write, next, std::memory_order_seq_cst,
                                         std::memory_order_acquire)) {
            slot = {entryW, skip != 0 ? 0u : textW, skip};
            return Reserve::Reserved;
        }
    }
}

template <class Emit>
LogRing::Take LogRing::take(Emit&& emit, bool release) {
    const std::uint64_t read = taken_.load(std::memory_order_relaxed);
    const std::uint64_t write = write_.load(std::memory_order_acquire);
    if (write == kClosed || entryOf(read) == entryOf(write)) return Take::Empty;
    Entry& entry = entries_[entryOf(read)];
    if (entry.state.exchange(1, std::memory_order_acq_rel) == 1) return Take::Incomplete;
    const char* text = text_.get() + (entry.skip != 0 ? 0 : offsetOf(read));
    emit(static_cast<const Entry&>(entry), text);
    const std::uint64_t next =
        pack((entryOf(read) + 1) % entryCount_,
             static_cast<std::uint32_t>((std::uint64_t{entry.length} + entry.skip + textSize_ +
                                         offsetOf(read)) % textSize_));
    taken_.store(next, std::memory_order_relaxed);
    if (release) read_.store(next, std::memory_order_release);
    return Take::Taken;
}

}  // namespace devio
