#pragma once
// The host side of the run loop for tests: counts wake-ups on whatever thread
// raises them and answers each with one call_event_from_runloop().

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "devio/base/IDeviceManager.h"
#include "devio/base/Subscriber.h"

namespace devio::test {

class RunLoopHost : public Subscriber<IDeviceManager::RunLoopEvent> {
public:
    void onRunLoopEvent() override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            ++pending_;
            ++total_;
        }
        woken_.notify_all();
    }

    // Answers every outstanding wake-up, including those raised meanwhile.
    int pump(IDeviceManager& facade) {
        int calls = 0;
        while (take_one()) {
            facade.call_event_from_runloop();
            ++calls;
        }
        return calls;
    }

    // Waits for a wake-up and answers it; false when none came in time.
    bool answer_one(IDeviceManager& facade, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!woken_.wait_for(lock, deadline, [this] { return pending_ > 0; })) return false;
            --pending_;
        }
        facade.call_event_from_runloop();
        return true;
    }

    int pending() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return pending_;
    }
    int total() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return total_;
    }

private:
    bool take_one() {
        std::lock_guard<std::mutex> guard(mutex_);
        if (pending_ == 0) return false;
        --pending_;
        return true;
    }

    mutable std::mutex mutex_;
    std::condition_variable woken_;
    int pending_ = 0;
    int total_ = 0;
};

}  // namespace devio::test
