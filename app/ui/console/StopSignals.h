#pragma once
// Turns SIGINT and SIGTERM into a readable pipe for the console's wait, so a
// Ctrl+C or a service manager's stop ends the run through the normal end of
// the program (library threads joined, clean-ups run) instead of killing it.
// One signal is caught; a second one of the same kind acts as if unhandled,
// so a stuck clean-up can still be interrupted. A signal ignored when the
// program started (SIGINT of a background job) stays ignored. At most one
// object at a time.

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

private:
    int readFd_ = -1;
    int writeFd_ = -1;
    struct sigaction previous_[2] = {};  // SIGINT, SIGTERM as they were
    bool caught_[2] = {false, false};
};

}  // namespace r88app
