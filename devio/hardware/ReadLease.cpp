#include "devio/hardware/ReadLease.h"

#include "devio/platform/HidHandle.h"

namespace devio {

void ReadLease::attach() {
    std::lock_guard lock(mutex_);
    attached_ = true;
}

void ReadLease::detach() {
    std::lock_guard lock(mutex_);
    attached_ = false;
    parked_ = false;
    changed_.notify_all();
}

bool ReadLease::wait_turn(IHidHandle& handle, const std::atomic<bool>& running) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Cleared before running is read: a close raises its stop only after
        // clearing running, so a stop cleared here is never the close's.
        if (stop_raised_) {
            handle.resetStop();
            stop_raised_ = false;
        }
        if (!running.load()) {
            parked_ = false;
            return false;
        }
        if (!out_ && (resume_now_ || Clock::now() >= returned_ + grace_)) {
            parked_ = false;
            resume_now_ = false;
            return true;
        }
        if (!parked_) {
            parked_ = true;
            changed_.notify_all();
        }
        // A lease returned without a wake-up is noticed here, a grace later.
        changed_.wait_until(lock, (out_ ? Clock::now() : returned_) + grace_);
    }
}

bool ReadLease::stop_was_for_lease() {
    std::lock_guard lock(mutex_);
    return stop_raised_;
}

bool ReadLease::acquire(IHidHandle& handle, const std::atomic<bool>& running, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!attached_ || out_ || !running.load()) return false;
    out_ = true;
    resume_now_ = false;
    if (!parked_ && !stop_raised_) {
        stop_raised_ = true;
        handle.stopRead();
    }
    changed_.wait_until(lock, deadline, [&] { return parked_ || !attached_ || !running.load(); });
    if (parked_ && attached_ && running.load()) return true;
    out_ = false;
    returned_ = Clock::now();
    changed_.notify_all();
    return false;
}

void ReadLease::release(bool now) {
    std::lock_guard lock(mutex_);
    out_ = false;
    returned_ = Clock::now();
    resume_now_ = now;
    // After an ordinary exchange the read thread resumes by itself once the
    // grace has passed: waking it here would cost what the lease saves.
    if (now) changed_.notify_all();
}

void ReadLease::wake_all() {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

}  // namespace devio
