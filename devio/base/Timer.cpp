#include "devio/base/Timer.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "devio/log/xLog.h"

namespace devio {

Timer::Timer(int id) : id_(id) {}

Timer::~Timer() {
    if (on_worker_thread()) {
        // The worker dropped the last reference after its event and touches
        // nothing of this object afterwards; it cannot join itself.
        worker_.detach();
        return;
    }
    join_worker();
}

bool Timer::retrigger(int ms) {
    // A handler runs after the period: the timer is idle for it.
    if (on_worker_thread()) return start(ms);
    if (worker_.joinable() && !first_half_elapsed_.load()) return false;
    return start(ms);
}

bool Timer::start(int ms) {
    if (on_worker_thread()) {
        // The handler holds lock_; the worker picks the new period up when it returns.
        rearm_ms_ = ms;
        first_half_elapsed_.store(false);
        return true;
    }
    join_worker();
    first_half_elapsed_.store(false);
    std::weak_ptr<Timer> owner = weak_from_this();
    const bool owned = !owner.expired();
    // Assigned under the lock: the worker takes it first, so it sees its own handle.
    std::lock_guard<std::mutex> guard(lock_);
    stop_requested_ = false;
    try {
        worker_ = std::thread(&Timer::run, this, ms, std::move(owner), owned);
    } catch (const std::system_error& e) {
        xLogPrint("Timer", 0, "devio::Timer::start", "cannot start timer thread: %s", e.what());
        return false;
    }
    return true;
}

bool Timer::stop() {
    if (on_worker_thread()) {
        rearm_ms_.reset();
        return true;
    }
    join_worker();
    return true;
}

void Timer::join_worker() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_requested_ = true;
    }
    wake_up_.notify_all();
    worker_.join();
    worker_ = std::thread();
}

bool Timer::on_worker_thread() const {
    return worker_.joinable() && worker_.get_id() == std::this_thread::get_id();
}

bool Timer::wait_stop(std::unique_lock<std::mutex>& lock, int ms) {
    return wake_up_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_requested_; });
}

bool Timer::wait_period(std::unique_lock<std::mutex>& lock, int ms) {
    const int half = ms > 0 ? ms / 2 : 0;
    bool stopped = wait_stop(lock, half);
    first_half_elapsed_.store(true);
    if (!stopped) stopped = wait_stop(lock, half);
    return !stopped;
}

void Timer::run(int ms, std::weak_ptr<Timer> owner, bool owned) {
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
        if (!wait_period(lock, ms)) return;
        // Keeps the timer alive while subscribers run; empty when it is already being destroyed.
        std::shared_ptr<Timer> self = owned ? owner.lock() : nullptr;
        if (owned && !self) return;
        rearm_ms_.reset();
        const int id = id_;
        produce([id](TimerEvent* subscriber) { subscriber->onTimerEvent(id); }, "Timer::TimerEvent::onTimerEvent");
        const std::optional<int> again = std::exchange(rearm_ms_, std::nullopt);
        lock.unlock();
        // May run the destructor on this thread: nothing of the timer is touched once it has gone.
        self.reset();
        if (!again || (owned && owner.expired())) return;
        lock.lock();
        if (stop_requested_) return;
        ms = *again;
    }
}

}  // namespace devio
