#pragma once
/// \file
/// The library's timer.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "devio/Export.h"
#include "devio/base/ITimer.h"
#include "devio/base/Producer.h"

namespace devio {

/// ITimer on one thread per period. Keep timers in shared pointers.
///
/// \par Threads
/// Immediate subscribers run on the timer's thread with its lock held; start
/// or retrigger called there re-arms the timer on the same thread once the
/// handlers return, and stop there cancels that re-arm. Called from another
/// thread, start(), a retrigger() that restarts, stop() and the destructor
/// end the running period and wait for its thread, and so for a handler that
/// is running: a handler never waits for a thread that may stop its timer.
class DEVIO_API Timer : public ITimer,
              public Producer<ITimer::TimerEvent>,
              public std::enable_shared_from_this<Timer> {
public:
    explicit Timer(int id);
    ~Timer() override;

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    bool retrigger(int ms) override;
    bool start(int ms) override;
    bool stop() override;

    int id() const { return id_; }
    /// True once the current (or last) period has passed its first half.
    bool first_half_elapsed() const { return first_half_elapsed_.load(); }

private:
    void run(int ms, std::weak_ptr<Timer> owner, bool owned);
    // Waits one period; returns false when stop was requested meanwhile.
    bool wait_period(std::unique_lock<std::mutex>& lock, int ms);
    // Waits up to ms; returns true when stop was requested.
    bool wait_stop(std::unique_lock<std::mutex>& lock, int ms);
    bool on_worker_thread() const;
    void join_worker();

    std::thread worker_;
    bool stop_requested_ = false;
    std::optional<int> rearm_ms_;  // set by the timer's own handlers, under lock_
    std::condition_variable wake_up_;
    std::mutex lock_;
    const int id_;
    std::atomic<bool> first_half_elapsed_{false};
};

}  // namespace devio
