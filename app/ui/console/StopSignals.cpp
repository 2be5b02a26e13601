/*
 * Catches SIGINT, SIGTERM and SIGHUP into a non-blocking pipe whose read end the front end polls,
 * and lets the program add its own stop byte to the same pipe. The constructor saves each signal's
 * previous action, installs the handler and ignores SIGPIPE. The destructor puts those actions
 * back before closing the pipe. The handler reaches the pipe only through the atomic write end,
 * which is set before any handler is installed and cleared before the close.
 */
#include "app/ui/console/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace r88app {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler can reach nothing else; a lock-free atomic is safe to read there.
std::atomic<int> writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// Writes the signal's number as one byte; errno is saved and restored because write may change it
// under the interrupted code.
extern "C" void onStopSignal(int number) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    const int fd = writeEnd.load();
    // A full pipe already holds a pending stop, so a lost byte changes nothing.
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

StopSignals::StopSignals() {
    int fds[2];
    // On failure both descriptors stay -1 and no handler is installed, so fd() reports -1 and the
    // signals keep their previous actions.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readFd_ = fds[0];
    writeFd_ = fds[1];
    // Set before sigaction, so a signal arriving right after installation already finds the pipe.
    writeEnd.store(writeFd_);
    struct sigaction action{};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Other threads' calls restart.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kCount; ++i) {
        if (::sigaction(kSignals[i], nullptr, &previous_[i]) != 0) continue;
        // A signal ignored at start keeps SIG_IGN; caught_ stays false, so the destructor leaves
        // it alone.
        if (previous_[i].sa_handler == SIG_IGN) continue;
        caught_[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    pipeIgnored_ = ::sigaction(SIGPIPE, &ignore, &previousPipe_) == 0;
}

StopSignals::~StopSignals() {
    for (int i = 0; i < kCount; ++i) {
        if (caught_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
    if (pipeIgnored_) ::sigaction(SIGPIPE, &previousPipe_, nullptr);
    // Cleared before the close, so a handler or stopNow that loads it afterwards writes nothing.
    writeEnd.store(-1);
    if (writeFd_ >= 0) ::close(writeFd_);
    if (readFd_ >= 0) ::close(readFd_);
}

bool StopSignals::stopNow() {
    const int fd = writeEnd.load();
    if (fd < 0) return false;
    const unsigned char byte = kStopNow;
    return ::write(fd, &byte, 1) == 1;
}

// Example: a SIGHUP byte gives HangUp, kStopNow gives Now, and SIGINT or SIGTERM gives Request.
AutoPilot::StopKind StopSignals::kind(int number) {
    if (number == kStopNow) return AutoPilot::StopKind::Now;
    return number == SIGHUP ? AutoPilot::StopKind::HangUp : AutoPilot::StopKind::Request;
}

const char* StopSignals::name(int number) {
    switch (number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case kStopNow:
            return "the program itself";
        default:
            return "a signal";
    }
}

// _Exit runs no atexit handlers or static destructors, so the streams are flushed by hand first.
void StopSignals::leaveNow(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace r88app
