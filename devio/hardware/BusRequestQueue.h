#pragma once
// Work that callers hand to a bus's own thread and wait for, with a bounded
// wait. A task that did not start in time is dropped; one that already runs
// finishes on the bus thread, so tasks keep their results in shared state.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace devio {

class BusRequestQueue {
public:
    using Task = std::function<void()>;

    // Queues task, calls wake so that the bus thread looks, and waits up to
    // timeout for the task to finish. False when the queue is closed or the
    // task did not finish in time.
    bool run(Task task, std::chrono::milliseconds timeout, const std::function<void()>& wake);

    // Bus thread: runs every task queued so far.
    void drain();

    // From now on every run() is refused; queued tasks are dropped.
    void close();

private:
    struct Request {
        Task task;
        bool started = false;
        bool done = false;
        bool dropped = false;
    };

    std::mutex mutex_;
    std::condition_variable finished_;
    std::deque<std::shared_ptr<Request>> queue_;
    bool closed_ = false;
};

}  // namespace devio
