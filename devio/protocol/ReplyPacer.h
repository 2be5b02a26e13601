#pragma once
// When a waiting requester should watch for its reply itself. Being woken
// by the read thread costs a second thread wake-up per exchange, which on a
// virtual machine is the largest part of a round trip. The pacer learns how
// long replies take; the requester sleeps through most of that time (a timed
// wake-up that overlaps the device's latency) and then watches the reply flag
// on its own CPU for a short, bounded window, so the reply is taken without
// being woken. A reply that comes earlier still wakes it as before.

#include <chrono>

namespace devio {

class ReplyPacer {
public:
    using Clock = std::chrono::steady_clock;

    struct Plan {
        Clock::time_point doze_until;  // sleep (woken early by a reply) until then
        Clock::time_point watch_until;  // then watch the reply flag until then
    };

    // A reply came `took` after its request was sent.
    void record(Clock::duration took);
    // Without a sample yet, or for slow replies, the plan is to sleep throughout.
    Plan plan(Clock::time_point sent, Clock::time_point deadline) const;
    // The current estimate of a reply's time; zero before the first sample.
    Clock::duration estimate() const { return estimate_; }

private:
    Clock::duration estimate_{};
    bool sampled_ = false;
};

}  // namespace devio
