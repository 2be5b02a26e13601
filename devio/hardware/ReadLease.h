#pragma once
// Lets a thread that waits for a reply read the device itself instead of
// being woken by the read thread once the read thread has the reply: its
// reply needs no second thread's wake-up. Only one of them reads at a time,
// and every report the waiting thread reads is handed back to the read
// thread, which raises them all in arrival order: subscribers are called on
// the read thread only. The read thread stays out of its reads while the
// lease is out and for a short grace after it comes back, so that
// back-to-back exchanges do not pull it in and out of a read every time.
// The lease can be taken while the read thread is busy raising a report.
// Every report gets a number in arrival order, so that a thread that took its
// reply can wait until the reports that came before it have been raised
// (all but earlier exchanges' own replies, which nothing waits on).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "devio/platform/HidTypes.h"

namespace devio {

class IHidHandle;

class ReadLease {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kGrace{5};

    // A report read by the waiting thread, for the read thread to raise.
    using Sequence = std::uint64_t;
    struct LentReport {
        HidReadResult result;
        bool taken = false;  // the waiting thread took it as its reply
        Sequence sequence = 0;
    };
    struct Returned {
        bool stopped_for_lease = false;  // a read that ended Stopped was stopped for a lease
        Sequence sequence = 0;           // the read's number
    };
    enum class Turn { Read, Deliver, Stop };

    explicit ReadLease(std::chrono::milliseconds grace = kGrace) : grace_(grace) {}
    ReadLease(const ReadLease&) = delete;
    ReadLease& operator=(const ReadLease&) = delete;

    // ---- the read thread ----
    // From just before the read thread starts until it ends, a lease can be given.
    void attach();
    void detach();
    // Before each read: Deliver with the reports the waiting thread handed
    // over (raise them, then ask again), Read when it is the read thread's
    // turn to read, Stop when running went false meanwhile.
    Turn wait_turn(IHidHandle& handle, const std::atomic<bool>& running, std::vector<LentReport>& handed);
    // A read came back: until the next wait_turn the read thread is not in a
    // read and a lease may be given.
    Returned read_returned();
    // Every report up to this number has been raised (or dropped).
    void raised(Sequence sequence);

    // ---- the thread that waits for a reply ----
    // Takes the reads over once the read thread is out of its read; false
    // when there is no read thread, the lease is out already, or the read
    // thread did not come out of its read by the deadline.
    bool acquire(IHidHandle& handle, const std::atomic<bool>& running, Clock::time_point deadline);
    // A report read under the lease, for the read thread to raise. Returns
    // the number of the last report before it that no exchange took.
    Sequence hand_over(HidReadResult result, bool taken);
    // Waits until every report up to this number has been raised, the read
    // thread ends or the deadline passes; false in the last case.
    bool wait_raised(Sequence sequence, Clock::time_point deadline);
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
    std::deque<LentReport> handed_;
    Sequence next_ = 0;     // the number of the last report read
    Sequence untaken_ = 0;  // the number of the last report no exchange took
    Sequence raised_ = 0;  // every report up to this one has been raised
};

}  // namespace devio
