#pragma once
// Turns SIGINT, SIGTERM and SIGHUP into a readable pipe for the front end's
// wait, so a Ctrl+C, a service manager's stop or a closed terminal ends the
// run through the normal end of the program (library threads joined,
// clean-ups run) instead of killing it. Every signal is caught while the
// object lives: what a repeated one does is the front end's rule
// (AutoPilot::onStop), and a run that does not end soon after a stop is
// left without its dialog. A signal ignored when the program started
// (SIGINT of a background job) stays ignored. SIGPIPE is ignored while the
// object lives: output whose reader has gone (`| head`, a closed terminal)
// is simply no longer written, and an update in progress goes on. At most
// one object at a time.

#include <signal.h>

#include "app/ui/AutoPilot.h"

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

    // The byte a stop that does not wait puts into the pipe (see stopNow).
    static constexpr unsigned char kStopNow = 0xFF;
    // The program itself asks the run to end at once (a replay that left its
    // recording); false when no object lives to carry it.
    static bool stopNow();
    // What a byte read from the pipe asks for.
    static AutoPilot::StopKind kind(int number);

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
