#pragma once
// How the console's message loop sleeps: until a message is posted, a line
// is typed, the program is asked to stop, or a deadline passes. The terminal implementation polls standard
// input; tests give one with a virtual clock.

#include <chrono>
#include <optional>
#include <string>

namespace r88app {

class IConsoleWait {
public:
    using Clock = std::chrono::steady_clock;
    // Stopped: the program was asked to end (SIGINT, SIGTERM).
    enum class Woken { Deadline, Posted, InputLine, InputClosed, Stopped };

    virtual ~IConsoleWait() = default;

    virtual Clock::time_point now() = 0;
    // Loop thread only. Without a deadline it waits for a wake-up or input.
    // InputClosed is reported once; input is not watched after that.
    virtual Woken waitUntil(std::optional<Clock::time_point> deadline) = 0;
    // Any thread: makes the current or next waitUntil return Posted.
    virtual void wake() = 0;
    // Loop thread: the text of the line last reported as InputLine, without
    // its line end.
    virtual std::string lineText() const = 0;
    // What asked the program to stop, in the words of the system it runs
    // on, for the line that says the run was stopped.
    virtual std::string stopName() const { return "a signal (SIGINT, SIGTERM or SIGHUP)"; }
};

}  // namespace r88app
