#pragma once
// A run-loop queue for tests: installs itself as the process's queue for its
// lifetime; the test drains it by hand on its own thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "devio/base/IRunLoopQueue.h"
#include "devio/base/RunLoopQueueRegistry.h"
#include "tests/support/Eventually.h"

namespace devio::test {

class ManualRunLoopQueue : public IRunLoopQueue {
public:
    ManualRunLoopQueue() : previous_(RunLoopQueueRegistry::install(this)) {}
    ~ManualRunLoopQueue() override { RunLoopQueueRegistry::install(previous_); }
    ManualRunLoopQueue(const ManualRunLoopQueue&) = delete;
    ManualRunLoopQueue& operator=(const ManualRunLoopQueue&) = delete;

    void enqueue_event_for_runloop(RunLoopItem item) override {
        std::lock_guard<std::mutex> guard(mutex_);
        items_.push_back(std::move(item));
        changed_.notify_all();
    }

    void remove_runloop_events(const void* subscriber, const void* producer_tag) override {
        std::lock_guard<std::mutex> guard(mutex_);
        ++remove_calls_;
        std::erase_if(items_, [&](const RunLoopItem& item) {
            return (subscriber == nullptr && producer_tag == nullptr) ||
                   (item.subscriber == subscriber && item.producer_tag == producer_tag);
        });
    }

    // Runs the oldest item on the calling thread; false when the queue is empty.
    bool run_one() {
        RunLoopItem item;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (items_.empty()) return false;
            item = std::move(items_.front());
            items_.pop_front();
        }
        item.call();
        return true;
    }

    int run_all() {
        int count = 0;
        while (run_one()) ++count;
        return count;
    }

    // Runs queued items on the calling thread, as a program's run loop would,
    // until condition holds; false when it did not within the wait limit.
    bool run_until(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
        for (;;) {
            run_all();
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(1), [this] { return !items_.empty(); });
        }
    }

    std::size_t size() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return items_.size();
    }

    std::vector<std::string> names() const {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<std::string> result;
        for (const auto& item : items_) result.push_back(item.name);
        return result;
    }

    std::vector<const void*> subscribers() const {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<const void*> result;
        for (const auto& item : items_) result.push_back(item.subscriber);
        return result;
    }

    int remove_calls() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return remove_calls_;
    }

    // Waits until at least count items are queued or the deadline passes.
    bool wait_for_size(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, deadline, [&] { return items_.size() >= count; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<RunLoopItem> items_;
    int remove_calls_ = 0;
    IRunLoopQueue* previous_;
};

}  // namespace devio::test
