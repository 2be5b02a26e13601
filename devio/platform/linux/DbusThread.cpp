/*
 * Runs a DbusConnection on its own thread: the constructor starts the thread and waits until the
 * connection was tried, then loop polls the bus descriptor and an event fd, runs queued requests
 * and dispatches bus traffic. run queues a pointer to a Request on its own stack and waits on
 * changed_ until the thread marks it done; mutex_ guards the flags and queue. When the loop ends,
 * pending requests are marked done but not ran, so their callers get false.
 */
#include "devio/platform/linux/DbusThread.h"

#include <poll.h>

#include <cerrno>

namespace devio {

DbusThread::DbusThread(Opener opener) {
    thread_ = std::thread([this, opener = std::move(opener)] { loop(opener); });
    std::unique_lock lock(mutex_);
    // Waiting for started_ lets connected() and error() report the open attempt as soon as
    // construction returns.
    changed_.wait(lock, [this] { return started_; });
}

DbusThread::~DbusThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.signal();
    if (thread_.joinable()) thread_.join();
}

bool DbusThread::connected() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::string DbusThread::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void DbusThread::loop(const Opener& opener) {
    std::string error;
    // Without a valid event fd no connection is opened, since no wake could reach the poll.
    connection_ = wake_.valid() ? opener(error) : nullptr;
    {
        std::lock_guard lock(mutex_);
        started_ = true;
        running_ = connection_ != nullptr;
        error_ = error;
    }
    changed_.notify_all();
    if (!connection_) return;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
        }
        pollfd fds[2] = {{connection_->fd(), connection_->events(), 0}, {wake_.fd(), POLLIN, 0}};
        const int r = ::poll(fds, 2, connection_->timeoutMs());
        if (r < 0 && errno != EINTR) break;
        // Draining resets the event fd so the next poll blocks again.
        if (fds[1].revents != 0) wake_.drain();
        run_pending();
        if (!connection_->process()) break;
    }
    std::lock_guard lock(mutex_);
    running_ = false;
    for (Request* request : requests_) request->done = true;
    requests_.clear();
    changed_.notify_all();
}

void DbusThread::run_pending() {
    for (;;) {
        Request* request = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (requests_.empty()) return;
            request = requests_.front();
            requests_.pop_front();
        }
        (*request->task)(*connection_);
        {
            std::lock_guard lock(mutex_);
            request->ran = request->done = true;
        }
        changed_.notify_all();
    }
}

bool DbusThread::run(const Task& task) {
    if (std::this_thread::get_id() == thread_.get_id()) {
        if (!connection_) return false;
        task(*connection_);
        return true;
    }
    Request request{&task, false, false};
    {
        std::lock_guard lock(mutex_);
        if (!running_ || stopping_) return false;
        requests_.push_back(&request);
    }
    wake_.signal();
    std::unique_lock lock(mutex_);
    // The Request lives in this frame, so the call returns only after the thread has marked it
    // done.
    changed_.wait(lock, [&] { return request.done; });
    return request.ran;
}

}  // namespace devio
