/*
 * Hands tasks from caller threads to the bus thread. run() queues a shared Request and waits on
 * finished_, drain() runs the queued tasks in order on the bus thread and marks each one done, and
 * close() refuses later runs and drops whatever is still queued.
 */
#include "devio/hardware/BusRequestQueue.h"

namespace devio {

bool BusRequestQueue::run(Task task, std::chrono::milliseconds timeout, const std::function<void()>& wake) {
    auto request = std::make_shared<Request>();
    request->task = std::move(task);
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        queue_.push_back(request);
    }
    if (wake) wake();
    std::unique_lock lock(mutex_);
    // The predicate also ends the wait early when close() drops the request; done then stays
    // false.
    if (finished_.wait_for(lock, timeout, [&] { return request->done || request->dropped; })) {
        return request->done;
    }
    // Not started yet: make sure it never runs after we gave up on it.
    if (!request->started) request->dropped = true;
    return false;
}

void BusRequestQueue::drain() {
    for (;;) {
        std::shared_ptr<Request> request;
        {
            std::lock_guard lock(mutex_);
            while (!queue_.empty() && queue_.front()->dropped) queue_.pop_front();
            if (queue_.empty()) return;
            request = queue_.front();
            queue_.pop_front();
            request->started = true;
        }
        // Runs without the lock, so callers can time out and new tasks can be queued while it
        // runs.
        request->task();
        std::lock_guard lock(mutex_);
        request->done = true;
        finished_.notify_all();
    }
}

void BusRequestQueue::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& request : queue_) request->dropped = true;
    queue_.clear();
    finished_.notify_all();
}

}  // namespace devio
