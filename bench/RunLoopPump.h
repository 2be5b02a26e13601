#pragma once
// The benchmark's side of the library's run loop: counts wake-ups from any
// thread; the benchmark's own thread answers each with one
// call_event_from_runloop(), so every run-loop item runs there.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "devio/base/IDeviceManager.h"
#include "devio/base/Subscriber.h"

namespace bench {

class RunLoopPump : public devio::Subscriber<devio::IDeviceManager::RunLoopEvent> {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kStepLimit = std::chrono::seconds(10);

    ~RunLoopPump() override { unsubscribe_all(); }

    void onRunLoopEvent() override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            ++pending_;
        }
        woken_.notify_one();
    }

    // Answers wake-ups until done() holds; false when it does not within limit.
    bool until(devio::IDeviceManager& manager, const std::function<bool()>& done,
               Clock::duration limit = kStepLimit) {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            if (!take(deadline)) return done();
            manager.call_event_from_runloop();
        }
        return true;
    }

    // Answers wake-ups until none has come for `quiet`.
    void settle(devio::IDeviceManager& manager, Clock::duration quiet) {
        while (take(Clock::now() + quiet)) manager.call_event_from_runloop();
    }

private:
    bool take(Clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!woken_.wait_until(lock, deadline, [this] { return pending_ > 0; })) return false;
        --pending_;
        return true;
    }

    std::mutex mutex_;
    std::condition_variable woken_;
    long pending_ = 0;
};

}  // namespace bench
