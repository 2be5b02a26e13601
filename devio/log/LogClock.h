#pragma once
// The two time stamps of a record for the price of one clock read: the wall
// time is the monotonic time plus the wall clock's offset from it, and that
// offset is read again whenever kRefreshUs have passed, so that a change of
// the system clock shows in the records within a millisecond.

#include <atomic>
#include <cstdint>
#include <functional>

namespace devio {

class LogClock {
public:
    // Microseconds since system start, and since 1970 (UTC).
    using Read = std::function<std::uint64_t()>;
    static constexpr std::uint64_t kRefreshUs = 1000;

    struct Stamp {
        std::uint64_t monotonicUs;
        std::uint64_t wallUs;
    };

    LogClock();  // the steady and the system clock
    LogClock(Read monotonic, Read wall);

    Stamp now();

private:
    void refresh(std::uint64_t monotonicUs, std::uint64_t wallUs);

    const Read monotonic_;
    const Read wall_;
    // Written about once a millisecond, read by every caller.
    alignas(64) std::atomic<std::uint64_t> offsetUs_{0};  // wall - monotonic, modulo 2^64
    std::atomic<std::uint64_t> refreshAtUs_{0};
};

}  // namespace devio
