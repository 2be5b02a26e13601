/*
 * Takes an exclusive flock() on a descriptor without blocking in the kernel, retrying on
 * contention with sleeps that grow until a deadline passes.
 */
#include "devio/platform/linux/FileLockWait.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace devio::platform {

bool FileLockWait::exclusiveUntil(int fd, Clock::time_point deadline) {
    auto pause = std::chrono::milliseconds(1);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return false;
        const auto now = Clock::now();
        if (now >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        // Pauses run 1, 2, 4, 8, 16, 32, then 50 ms each, and each sleep is cut to the time left
        // before the deadline.
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace devio::platform
