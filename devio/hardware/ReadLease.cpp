#include "devio/hardware/ReadLease.h"

#include <iterator>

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
    handed_.clear();
    raised_ = next_;
    changed_.notify_all();
}

ReadLease::Turn ReadLease::wait_turn(IHidHandle& handle, const std::atomic<bool>& running,
                                     std::vector<LentReport>& handed) {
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
            return Turn::Stop;
        }
        if (!parked_) {
            parked_ = true;
            changed_.notify_all();
        }
        // Reports the waiting thread read go out before anything read later.
        if (!handed_.empty()) {
            handed.assign(std::make_move_iterator(handed_.begin()), std::make_move_iterator(handed_.end()));
            handed_.clear();
            return Turn::Deliver;
        }
        if (!out_ && (resume_now_ || Clock::now() >= returned_ + grace_)) {
            parked_ = false;
            resume_now_ = false;
            return Turn::Read;
        }
        // A lease returned without a wake-up is noticed here, a grace later.
        changed_.wait_until(lock, (out_ ? Clock::now() : returned_) + grace_);
    }
}

ReadLease::Returned ReadLease::read_returned() {
    std::lock_guard lock(mutex_);
    if (!parked_) {
        parked_ = true;
        changed_.notify_all();
    }
    untaken_ = ++next_;
    return {stop_raised_, next_};
}

void ReadLease::raised(Sequence sequence) {
    std::lock_guard lock(mutex_);
    if (sequence <= raised_) return;
    raised_ = sequence;
    changed_.notify_all();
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
    if (parked_ && attached_ && running.load()) {
        // A stop raised for a read that returned by itself meanwhile would end the first lent read.
        if (stop_raised_) {
            handle.resetStop();
            stop_raised_ = false;
        }
        return true;
    }
    out_ = false;
    returned_ = Clock::now();
    changed_.notify_all();
    return false;
}

ReadLease::Sequence ReadLease::hand_over(HidReadResult result, bool taken) {
    std::lock_guard lock(mutex_);
    const Sequence before = untaken_;
    const Sequence sequence = ++next_;
    if (!taken) untaken_ = sequence;
    if (!attached_) return before;
    handed_.push_back({std::move(result), taken, sequence});
    changed_.notify_all();
    return before;
}

bool ReadLease::wait_raised(Sequence sequence, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return raised_ >= sequence || !attached_; });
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
