/*
 * Hands out one event at a time to the thread that calls next(). It returns a passed limit first,
 * then a posted message, then the timer due first. Otherwise it sleeps in IConsoleWait until the
 * nearer of the limit and the next timer's due time. Messages sit in a deque guarded by a mutex
 * because other threads post them, while timers sit in a map keyed by id and are used from the
 * loop thread. Timer periods are divided by the time scale.
 */
#include "app/ui/console/ConsoleMessageLoop.h"

#include <algorithm>
#include <thread>

namespace r88app {

ConsoleMessageLoop::ConsoleMessageLoop(IConsoleWait& wait, double timeScale)
    : wait_(wait), timeScale_(timeScale >= 1.0 ? timeScale : 1.0) {}

void ConsoleMessageLoop::post(const Message& message) {
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        queue_.push_back(message);
    }
    // The loop's own thread takes the message on its next round without a wake-up.
    if (std::this_thread::get_id() != loopThread_.load(std::memory_order_relaxed)) wait_.wake();
}

bool ConsoleMessageLoop::takeMessage(Message& out) {
    std::lock_guard<std::mutex> guard(queueLock_);
    if (queue_.empty()) return false;
    out = queue_.front();
    queue_.pop_front();
    return true;
}

ConsoleMessageLoop::Clock::duration ConsoleMessageLoop::scaled(unsigned periodMs) const {
    // A window timer of 0 ms still waits for the next round of the loop.
    const auto period = std::chrono::duration<double, std::milli>(std::max(1u, periodMs) / timeScale_);
    return std::max<Clock::duration>(std::chrono::duration_cast<Clock::duration>(period),
                                     std::chrono::microseconds(100));
}

void ConsoleMessageLoop::setTimer(std::uintptr_t id, unsigned periodMs) {
    const Clock::duration period = scaled(periodMs);
    // Setting an existing id replaces that timer: it becomes due one period from now and gets a
    // fresh order.
    timers_[id] = Timer{period, wait_.now() + period, ++timerOrder_};
}

void ConsoleMessageLoop::killTimer(std::uintptr_t id) { timers_.erase(id); }

bool ConsoleMessageLoop::firstTimer(std::uintptr_t& id) const {
    const Timer* best = nullptr;
    for (const auto& [timerId, timer] : timers_) {
        // When due times tie, the lower order wins. A timer that just fired gets a new, higher
        // order, so two timers due together take turns.
        if (best == nullptr || timer.due < best->due || (timer.due == best->due && timer.order < best->order)) {
            best = &timer;
            id = timerId;
        }
    }
    return best != nullptr;
}

ConsoleMessageLoop::Event ConsoleMessageLoop::next(std::optional<Clock::time_point> limit) {
    // Records the calling thread so that post() can tell whether a wake-up is needed.
    loopThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    for (;;) {
        // The limit goes first: a steady stream of messages (a transfer's
        // packets) must not keep the run from giving up.
        if (limit && wait_.now() >= *limit) return Event{Event::Kind::Limit, {}, 0};
        Event event;
        if (takeMessage(event.message)) {
            event.kind = Event::Kind::Message;
            return event;
        }
        const Clock::time_point now = wait_.now();
        std::uintptr_t id = 0;
        const bool haveTimer = firstTimer(id);
        if (haveTimer && timers_.at(id).due <= now) {
            Timer& timer = timers_.at(id);
            // Repeats until killed; a late loop does not fire a backlog of ticks.
            timer.due += timer.period;
            // For example, with a 100 ms period due at 0 and the loop arriving at 350, due first
            // becomes 100, which has already passed, so it is set to 450. One tick fires, not
            // four.
            if (timer.due <= now) timer.due = now + timer.period;
            timer.order = ++timerOrder_;
            event.kind = Event::Kind::Timer;
            event.timerId = id;
            return event;
        }
        // Catches a limit that passed since the check at the top of this round, before the loop
        // sleeps.
        if (limit && now >= *limit) return Event{Event::Kind::Limit, {}, 0};

        std::optional<Clock::time_point> until = limit;
        if (haveTimer) until = until ? std::min(*until, timers_.at(id).due) : timers_.at(id).due;
        switch (wait_.waitUntil(until)) {
            case IConsoleWait::Woken::InputLine:
                return Event{Event::Kind::InputLine, {}, 0};
            case IConsoleWait::Woken::InputClosed:
                return Event{Event::Kind::InputClosed, {}, 0};
            case IConsoleWait::Woken::Stopped:
                return Event{Event::Kind::Stopped, {}, 0};
            case IConsoleWait::Woken::Posted:
            case IConsoleWait::Woken::Deadline:
                // Posted and Deadline go back to the top of the loop, where the new message or the
                // due timer is picked up.
                break;
        }
    }
}

}  // namespace r88app
