#pragma once
// Runs the console's dialog loop on a thread of its own and watches, on the
// calling thread, for what must end a run even while that loop is held in a
// device exchange (half a minute on a silent mouse): a stop signal and the
// --wait deadline. A stop lets go of the held device and tells the loop to
// end; while the mouse is being updated a first signal waits, with a line
// saying so, until the update has its outcome, and a second SIGINT or
// SIGTERM stops the update itself (AutoPilot::onStop). A loop that does not
// end soon after being told is left behind: the program ends without it.

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>

#include "app/ui/SilentMouse.h"
#include "app/ui/StopRequests.h"

namespace r88app {

class StopWatcher {
public:
    using Clock = std::chrono::steady_clock;

    struct Dialog {
        std::function<int()> state;     // any thread
        std::function<void()> abandon;  // any thread: ends the held device's exchanges
        // Any thread: since when the dialog reads a mouse that arrived (a
        // silent one is said to be so after a few seconds); may be empty.
        std::function<std::optional<Clock::time_point>()> readingMouseSince;
        // Any thread: since when the updated mouse's restart is waited for; may be empty.
        std::function<std::optional<Clock::time_point>()> imageInSince;
    };

    // signalFd: readable with one byte (the signal's number) per stop signal,
    // -1 for none. err: the watcher's own lines. timeScale: the dialog's
    // timers run this much faster (simulated runs).
    StopWatcher(int signalFd, std::ostream& err, double timeScale = 1.0);
    ~StopWatcher();
    StopWatcher(const StopWatcher&) = delete;
    StopWatcher& operator=(const StopWatcher&) = delete;

    // Readable once the run is to stop: the loop's wait watches it.
    int loopStopFd() const { return loopStopRead_; }

    // Runs loop on a new thread until it returns, and returns its result.
    // deadline: when an unattended run gives up (the loop says so itself;
    // the watcher only frees it from a blocked exchange).
    bool run(const std::function<bool()>& loop, const Dialog& dialog, std::optional<Clock::time_point> deadline);

private:
    void signalled(const Dialog& dialog);
    // signal: the stop signal's number, 0 for the deadline.
    void stop(const Dialog& dialog, int signal);
    [[noreturn]] void leave(const Dialog& dialog) const;
    int pollTimeoutMs(std::optional<Clock::time_point> deadline) const;

    const int signalFd_;
    std::ostream& err_;
    int loopStopRead_ = -1;
    int loopStopWrite_ = -1;
    int doneFd_ = -1;
    StopRequests stops_;
    SilentMouse silentMouse_;
    bool readsEnded_ = false;  // the reads of a silent updated mouse were ended
    int deferredSignal_ = 0;
    std::optional<Clock::time_point> letGoBy_;
    int stopSignal_ = 0;
};

}  // namespace r88app
