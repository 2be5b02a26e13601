#pragma once
// An exclusive flock() with an end: the kernel call has no time-out, so the
// lock is tried and the wait paced (1 ms doubling to 50 ms) until the deadline.

#include <chrono>

namespace devio::platform {

class FileLockWait {
public:
    using Clock = std::chrono::steady_clock;

    // True once fd holds the lock; false at the deadline (errno EWOULDBLOCK)
    // or on another error (errno says which).
    static bool exclusiveUntil(int fd, Clock::time_point deadline);
};

}  // namespace devio::platform
