#include "app/ui/console/StopWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

#include "app/ExitStatus.h"
#include "app/ui/AutoPilot.h"
#include "app/ui/console/StopSignals.h"

namespace r88app {

namespace {

using namespace std::chrono_literals;

// How long a stopped loop may take to let go of the device.
constexpr auto kLetGo = 700ms;
// How often a deferred stop looks whether the update has its outcome.
constexpr auto kTick = 100ms;
// The loop gives up by itself at the deadline when it is free to; the
// watcher steps in only when it is not.
constexpr auto kDeadlineSlack = 200ms;

void signalFd(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

}  // namespace

StopWatcher::StopWatcher(int signalFd, std::ostream& err, double timeScale)
    : signalFd_(signalFd), err_(err), silentMouse_(timeScale) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        loopStopRead_ = fds[0];
        loopStopWrite_ = fds[1];
    }
    doneFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

StopWatcher::~StopWatcher() {
    for (int fd : {loopStopRead_, loopStopWrite_, doneFd_}) {
        if (fd >= 0) ::close(fd);
    }
}

int StopWatcher::pollTimeoutMs(std::optional<Clock::time_point> deadline) const {
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kTick);
    const auto now = Clock::now();
    for (const auto& until : {deadline ? std::optional(*deadline + kDeadlineSlack) : std::nullopt, letGoBy_}) {
        if (!until) continue;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now);
        // A deadline already passed is looked at on every tick, not in a busy loop.
        if (left.count() > 0) wait = std::min(left, wait);
    }
    return static_cast<int>(wait.count());
}

bool StopWatcher::run(const std::function<bool()>& loop, const Dialog& dialog,
                      std::optional<Clock::time_point> deadline) {
    std::atomic<bool> result{false};
    std::thread dialogThread([&] {
        result = loop();
        signalFd(doneFd_);
    });
    for (;;) {
        pollfd fds[2] = {{doneFd_, POLLIN, 0}, {signalFd_, POLLIN, 0}};
        const int ready = ::poll(fds, signalFd_ >= 0 ? 2 : 1, pollTimeoutMs(deadline));
        if (ready > 0 && (fds[0].revents & POLLIN) != 0) break;
        if (ready > 0 && fds[1].revents != 0) signalled(dialog);
        const auto now = Clock::now();
        if (letGoBy_ && now >= *letGoBy_) leave(dialog);
        if (letGoBy_) continue;
        if (dialog.readingMouseSince && silentMouse_.sayNow(dialog.readingMouseSince(), now)) {
            err_ << "r88vanta-update: " << SilentMouse::kLine << "\n";
            err_.flush();
        }
        // The restart watchdog ends the run once the reads let the dialog go.
        if (!readsEnded_ && dialog.imageInSince && dialog.readingMouseSince &&
            silentMouse_.outlastsRestart(dialog.imageInSince(), dialog.readingMouseSince(), now)) {
            readsEnded_ = true;
            dialog.abandon();
        }
        const int state = dialog.state();
        if (stops_.deferred() && !AutoPilot::defersStop(state)) {
            stop(dialog, deferredSignal_);
        } else if (deadline && now >= *deadline + kDeadlineSlack && AutoPilot::givesUpIn(state)) {
            // The loop says it gives up once it is free again.
            stop(dialog, 0);
        }
    }
    dialogThread.join();
    return result;
}

void StopWatcher::signalled(const Dialog& dialog) {
    unsigned char number = 0;
    if (::read(signalFd_, &number, 1) != 1 || letGoBy_) return;
    const StopRequests::Taken taken = stops_.take(StopSignals::kind(number), StopSignals::name(number), dialog.state());
    if (!taken.line.empty()) {
        err_ << "r88vanta-update: " << taken.line << "\n";
        err_.flush();
    }
    switch (taken.action) {
        case AutoPilot::StopAction::Ignore:
            return;
        case AutoPilot::StopAction::Defer:
            deferredSignal_ = number;
            return;
        case AutoPilot::StopAction::Force:
        case AutoPilot::StopAction::Stop:
            stop(dialog, number);
            return;
    }
}

void StopWatcher::leave(const Dialog& dialog) const {
    const int state = dialog.state();
    if (stopSignal_ != 0) {
        err_ << "r88vanta-update: stopped by " << StopSignals::name(stopSignal_) << " in state " << state;
    } else {
        err_ << "r88vanta-update: no outcome in time (--wait); giving up in state " << state;
    }
    err_ << "; the dialog is still held (by a device or a settings lock), leaving without it\n";
    StopSignals::leaveNow(kExitNoOutcome);
}

void StopWatcher::stop(const Dialog& dialog, int signal) {
    stopSignal_ = signal;
    // The deadline: the loop sees it by itself once the device lets go.
    if (signal != 0) {
        const unsigned char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(loopStopWrite_, &byte, 1);
    }
    dialog.abandon();
    letGoBy_ = Clock::now() + kLetGo;
}

}  // namespace r88app
