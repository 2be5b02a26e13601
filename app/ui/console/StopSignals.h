#pragma once
// Turns SIGINT, SIGTERM and SIGHUP into a readable pipe for the console's wait, so a
// Ctrl+C or a service manager's stop ends the run through the normal end of
// the program (library threads joined, clean-ups run) instead of killing it.
// One signal is caught; a second one of the same kind acts as if unhandled,
// so a stuck clean-up can still be interrupted. A signal ignored when the
// program started (SIGINT of a background job) stays ignored. SIGPIPE is
// ignored while the object lives: output whose reader has gone (`| head`)
// is simply no longer written, and an update in progress goes on. At most
// one object at a time.

#include <signal.h>

namespace r88app {

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable (one byte per signal) once a signal has come; -1 when the
    // pipe could not be made.
    int fd() const { return readFd_; }

    // "SIGINT", "SIGTERM", "SIGHUP"; "a signal" for any other number.
    static const char* name(int number);
    // Ends the program at once with status, after flushing the standard
    // streams: for a run whose dialog cannot be stopped in time.
    [[noreturn]] static void leaveNow(int status);

private:
    static constexpr int kCount = 3;
    int readFd_ = -1;
    int writeFd_ = -1;
    struct sigaction previous_[kCount] = {};  // SIGINT, SIGTERM, SIGHUP as they were
    bool caught_[kCount] = {false, false, false};
    struct sigaction previousPipe_ = {};
    bool pipeIgnored_ = false;
};

}  // namespace r88app
