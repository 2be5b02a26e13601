/*
 * Hands lines to a sink on a thread of its own. write() queues a line under the mutex and starts
 * the sending thread on the first line. run() swaps the whole queue out, sends it with the lock
 * released, then lingers before it looks again. stop() lets the thread drain the queue and marks
 * the sink stopped, after which write() calls the sink directly.
 */
#include "devio/platform/LingeringSink.h"

#include <utility>

namespace devio::platform {

LingeringSink::LingeringSink(Sink sink, std::chrono::milliseconds linger)
    : sink_(std::move(sink)), linger_(linger) {}

LingeringSink::~LingeringSink() { stop(); }

void LingeringSink::write(std::string_view line) {
    std::unique_lock lock(mutex_);
    // Blocks while 4096 lines wait, unless the sink is stopped; run() notifies drained_ after each
    // swap.
    drained_.wait(lock, [this] { return queued_.size() < kMaxQueued || stopped_; });
    if (stopped_) {
        lock.unlock();
        sink_(line);
        return;
    }
    queued_.emplace_back(line);
    if (!started_) {
        started_ = true;
        awake_ = true;
        thread_ = std::thread(&LingeringSink::run, this);
        return;
    }
    // While the thread sends or lingers it will find this line on its next pass, so no notify is
    // needed.
    if (awake_) return;
    awake_ = true;
    lock.unlock();
    wake_.notify_one();
}

void LingeringSink::stop() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;  // also in a forked child, whose thread object names the parent's thread
        stopping_ = true;
        thread = std::move(thread_);
        // No thread was ever started and nothing is queued, so the sink is stopped at once.
        if (!started_) stopped_ = true;
    }
    wake_.notify_all();
    if (thread.joinable()) thread.join();
}

void LingeringSink::beforeFork() { mutex_.lock(); }

void LingeringSink::afterForkInParent() { mutex_.unlock(); }

void LingeringSink::afterForkInChild() {
    // The parent's queued lines are dropped here; stopped_ makes later writes go straight to the
    // sink, and makes stop() return early.
    queued_.clear();
    stopped_ = true;
    mutex_.unlock();
}

void LingeringSink::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queued_.empty()) {
            if (stopping_) {
                // Everything written before is sent: later lines may go straight to the sink.
                stopped_ = true;
                drained_.notify_all();
                return;
            }
            // Clearing awake_ tells writers that this wait needs a notify.
            awake_ = false;
            wake_.wait(lock, [this] { return !queued_.empty() || stopping_; });
            awake_ = true;
            continue;
        }
        std::vector<std::string> batch;
        batch.swap(queued_);
        lock.unlock();
        drained_.notify_all();
        for (const std::string& line : batch) sink_(line);
        lock.lock();
        // Lines that arrive during the linger are taken on the next pass; only stopping cuts the
        // wait short.
        if (!stopping_) wake_.wait_for(lock, linger_, [this] { return stopping_; });
    }
}

}  // namespace devio::platform
