#include "app/ui/console/StdinWait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string_view>

namespace r88app {

namespace {

constexpr std::size_t kMaxLine = 256;

}  // namespace

StdinWait::StdinWait(int inputFd, int stopFd)
    : inputFd_(inputFd), stopFd_(stopFd), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StdinWait::~StdinWait() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

IConsoleWait::Clock::time_point StdinWait::now() { return Clock::now(); }

void StdinWait::wake() {
    const std::uint64_t one = 1;
    // A full counter still wakes the poller, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

int StdinWait::timeoutMs(std::optional<Clock::time_point> deadline) {
    if (!deadline) return -1;
    const auto left = *deadline - now();
    if (left <= Clock::duration::zero()) return 0;
    // Round up so that the deadline has passed when poll returns.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

bool StdinWait::readInput() {
    char buffer[256];
    const ssize_t n = ::read(inputFd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) return false;
    for (const char c : std::string_view(buffer, static_cast<std::size_t>(n))) {
        if (c == '\n') {
            if (!partialLine_.empty() && partialLine_.back() == '\r') partialLine_.pop_back();
            pendingLines_.push_back(std::move(partialLine_));
            partialLine_.clear();
        } else if (partialLine_.size() < kMaxLine) {
            partialLine_.push_back(c);  // a longer line is cut: no answer is that long
        }
    }
    return true;
}

IConsoleWait::Woken StdinWait::waitUntil(std::optional<Clock::time_point> deadline) {
    for (;;) {
        if (!pendingLines_.empty()) {
            lineText_ = std::move(pendingLines_.front());
            pendingLines_.pop_front();
            return Woken::InputLine;
        }
        if (inputFd_ < 0 && !inputClosedReported_) {
            inputClosedReported_ = true;
            return Woken::InputClosed;
        }
        // Stop first: it ends the run whatever else is pending.
        pollfd fds[3] = {{stopFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {inputFd_, POLLIN, 0}};
        const nfds_t count = inputFd_ >= 0 ? 3 : 2;
        const int ready = ::poll(fds, count, timeoutMs(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            // Polling itself failed: behave as a plain sleep so the loop goes on.
            return Woken::Deadline;
        }
        if (ready == 0) return Woken::Deadline;
        if (fds[0].revents != 0) {
            unsigned char signal = 0;
            [[maybe_unused]] const ssize_t got = ::read(stopFd_, &signal, sizeof signal);
            return Woken::Stopped;
        }
        if (fds[1].revents & POLLIN) {
            std::uint64_t counter = 0;
            [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &counter, sizeof counter);
            return Woken::Posted;
        }
        if (count == 3 && fds[2].revents != 0 && !readInput()) {
            inputFd_ = -1;  // end of input: not watched any more
        }
    }
}

}  // namespace r88app
