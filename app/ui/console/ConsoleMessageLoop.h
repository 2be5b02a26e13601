#pragma once
// The console front end's message loop: a queue of posted messages that any
// thread may add to, and window-style timers by id on a steady clock, all
// handed out one at a time on the loop's thread. Posted messages go before
// due timers, as a window's timer waits for an empty queue.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "app/ui/console/IConsoleWait.h"

namespace r88app {

class ConsoleMessageLoop {
public:
    using Clock = IConsoleWait::Clock;

    struct Message {
        unsigned message = 0;
        std::uintptr_t wParam = 0;
        std::intptr_t lParam = 0;
    };

    struct Event {
        enum class Kind { Message, Timer, InputLine, InputClosed, Stopped, Limit } kind = Kind::Limit;
        Message message;
        std::uintptr_t timerId = 0;
    };

    // timeScale > 1 runs every timer that many times faster (simulated runs).
    explicit ConsoleMessageLoop(IConsoleWait& wait, double timeScale = 1.0);

    // Any thread.
    void post(const Message& message);

    // Loop thread. A running id is restarted with the new period.
    void setTimer(std::uintptr_t id, unsigned periodMs);
    void killTimer(std::uintptr_t id);
    bool timerRunning(std::uintptr_t id) const { return timers_.count(id) != 0; }

    // The next event; Limit once limit has passed with nothing else to hand out.
    Event next(std::optional<Clock::time_point> limit);

    Clock::time_point now() { return wait_.now(); }

private:
    struct Timer {
        Clock::duration period;
        Clock::time_point due;
        std::uint64_t order;  // earlier-set timers first when due together
    };

    bool takeMessage(Message& out);
    // The running timer due first; false when none runs.
    bool firstTimer(std::uintptr_t& id) const;
    Clock::duration scaled(unsigned periodMs) const;

    IConsoleWait& wait_;
    const double timeScale_;
    std::mutex queueLock_;
    std::deque<Message> queue_;
    std::map<std::uintptr_t, Timer> timers_;
    std::uint64_t timerOrder_ = 0;
    std::atomic<std::thread::id> loopThread_{};  // the thread that last asked for an event
};

}  // namespace r88app
