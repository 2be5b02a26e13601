/*
 * Runs posted closures on one background thread, earliest due time first, and in posting order
 * when due times tie. The owner and the thread share one Queue through a shared_ptr, so once the
 * thread has started it needs nothing from the owner. post() pushes under the mutex and wakes the
 * thread. stop() marks the queue stopped, so later posts are dropped and queued tasks never run.
 * It then joins the thread, or detaches it when stop() runs inside one of that thread's own tasks.
 */
#include "devio/platform/TimedWorker.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <queue>
#include <vector>

namespace devio {

struct TimedWorker::Queue {
    struct Task {
        std::chrono::steady_clock::time_point due;
        std::uint64_t seq = 0;
        std::function<void()> run;
        bool operator>(const Task& other) const { return due != other.due ? due > other.due : seq > other.seq; }
    };
    std::mutex mutex;
    std::condition_variable cv;
    bool stopped = false;
    std::uint64_t next = 0;
    std::priority_queue<Task, std::vector<Task>, std::greater<>> tasks;
};

// queue_ is declared before thread_, so it exists before the thread starts, and the lambda holds
// its own copy of it.
TimedWorker::TimedWorker() : queue_(std::make_shared<Queue>()), thread_([queue = queue_] { run(queue); }) {}

TimedWorker::~TimedWorker() { stop(); }

void TimedWorker::run(const std::shared_ptr<Queue>& queue) {
    std::unique_lock lock(queue->mutex);
    while (!queue->stopped) {
        if (queue->tasks.empty()) {
            queue->cv.wait(lock);
            continue;
        }
        if (queue->tasks.top().due > std::chrono::steady_clock::now()) {
            queue->cv.wait_until(lock, queue->tasks.top().due);
            continue;
        }
        auto task = queue->tasks.top().run;
        queue->tasks.pop();
        // The lock is released while the task runs, so a task can call post() or stop() without
        // deadlocking.
        lock.unlock();
        task();
        task = nullptr;  // what it captured goes while the queue is still ours
        lock.lock();
    }
}

void TimedWorker::post(std::function<void()> task, std::chrono::milliseconds delay) {
    {
        std::lock_guard lock(queue_->mutex);
        if (queue_->stopped) return;
        queue_->tasks.push(Queue::Task{std::chrono::steady_clock::now() + delay, queue_->next++, std::move(task)});
    }
    queue_->cv.notify_all();
}

void TimedWorker::stop() {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopped = true;
    }
    queue_->cv.notify_all();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

}  // namespace devio
