#pragma once
// Lets a thread that waits for a reply read the device itself instead of
// being woken by the read thread once the read thread has the reply: one
// wake-up per report instead of two. Only one of them reads at a time, so
// reports keep their order. The read thread parks while the lease is out and
// for a short grace after it comes back, so that back-to-back exchanges do
// not pull it out of its read every time.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace devio {

class IHidHandle;

class ReadLease {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kGrace{5};

    explicit ReadLease(std::chrono::milliseconds grace = kGrace) : grace_(grace) {}
    ReadLease(const ReadLease&) = delete;
    ReadLease& operator=(const ReadLease&) = delete;

    // ---- the read thread ----
    // From just before the read thread starts until it ends, a lease can be given.
    void attach();
    void detach();
    // Before each read: waits while the lease is out or was returned less
    // than the grace ago. False when running went false meanwhile.
    bool wait_turn(IHidHandle& handle, const std::atomic<bool>& running);
    // A read ended Stopped while running: true when a lease asked for it.
    bool stop_was_for_lease();

    // ---- the thread that waits for a reply ----
    // Takes the reads over once the read thread has parked; false when there
    // is no read thread, the lease is out already, or it did not park by the deadline.
    bool acquire(IHidHandle& handle, const std::atomic<bool>& running, Clock::time_point deadline);
    // now: the read thread resumes at once (the device left or is being closed).
    void release(bool now);

    // The read thread is told to end: wakes it and any thread waiting to acquire.
    void wake_all();

private:
    const std::chrono::milliseconds grace_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool attached_ = false;
    bool out_ = false;          // a waiting thread holds the lease or asks for it
    bool parked_ = false;       // the read thread is not in a read and will not start one
    bool stop_raised_ = false;  // the handle's stop was raised to get the read thread out of its read
    bool resume_now_ = false;
    Clock::time_point returned_{};
};

}  // namespace devio
