/*
 * Stamps each record with a monotonic and a wall time while reading the wall clock at most about
 * once per kRefreshUs. The constructor sets the offset from one reading of both clocks, and now()
 * adds that offset to the monotonic reading until the refresh time passes.
 */
#include "devio/log/LogClock.h"

#include <chrono>

namespace devio {

namespace {

template <class Clock>
std::uint64_t microsecondsOf() {
    const auto since = Clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

}  // namespace

LogClock::LogClock()
    : LogClock(&microsecondsOf<std::chrono::steady_clock>,
               &microsecondsOf<std::chrono::system_clock>) {}

LogClock::LogClock(Read monotonic, Read wall)
    : monotonic_(std::move(monotonic)), wall_(std::move(wall)) {
    // Seeding the offset here means the first now() already returns a real wall time.
    const std::uint64_t now = monotonic_();
    refresh(now, wall_());
}

void LogClock::refresh(std::uint64_t monotonicUs, std::uint64_t wallUs) {
    // Unsigned wrap cancels out. For example, monotonic 2,000 and wall 9,000 store 7,000, so now()
    // at 2,400 returns 9,400, and at 3,000 it reads the wall clock again.
    offsetUs_.store(wallUs - monotonicUs, std::memory_order_relaxed);
    // Release: a caller that sees the new time also sees the new offset.
    refreshAtUs_.store(monotonicUs + kRefreshUs, std::memory_order_release);
}

LogClock::Stamp LogClock::now() {
    const std::uint64_t monotonicUs = monotonic_();
    // Several callers may pass this point together; each refreshes, which only rewrites the offset
    // with a newer reading.
    if (monotonicUs >= refreshAtUs_.load(std::memory_order_acquire)) {
        const std::uint64_t wallUs = wall_();
        refresh(monotonicUs, wallUs);
        return {monotonicUs, wallUs};
    }
    return {monotonicUs, monotonicUs + offsetUs_.load(std::memory_order_relaxed)};
}

}  // namespace devio
