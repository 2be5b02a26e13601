/*
 * Wraps an owned pidfd. terminate sends SIGTERM through it, then waits up to the grace period for
 * the pidfd to turn readable, which it does once the process exits, and sends SIGKILL only if it
 * has not.
 */
#include "app/platform/LinuxProcessHandle.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace r88app::platform {

LinuxProcessHandle::LinuxProcessHandle(int pidfd, std::chrono::milliseconds terminateGrace)
    : pidfd_(pidfd), terminateGrace_(terminateGrace) {}

LinuxProcessHandle::~LinuxProcessHandle() { ::close(pidfd_); }

bool LinuxProcessHandle::terminate() {
    if (!sendSignal(SIGTERM)) return false;
    if (waitForExit(terminateGrace_)) return true;
    return sendSignal(SIGKILL);
}

bool LinuxProcessHandle::waitForExit(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Recomputed on every pass, so a poll interrupted by a signal resumes with only the time
        // left, rounded up and clamped at zero.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd fd{pidfd_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}

bool LinuxProcessHandle::sendSignal(int signal) {
    if (::syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0) == 0) return true;
    return errno == ESRCH;  // already gone
}

}  // namespace r88app::platform
