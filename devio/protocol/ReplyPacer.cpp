#include "devio/protocol/ReplyPacer.h"

#include <algorithm>

namespace devio {

namespace {

using namespace std::chrono_literals;

// Replies slower than this are not worth a watch: the wake-up is small beside them.
constexpr auto kSlowestWatched = 20ms;
// Longest time spent watching per exchange, so a late reply costs little CPU.
constexpr auto kLongestWatch = 1500us;
// Margin for jitter around the estimate, on both sides.
constexpr auto kMargin = 150us;

}  // namespace

void ReplyPacer::record(Clock::duration took) {
    if (took < Clock::duration::zero()) return;
    // An outlier (a busy flash, a retry) must not drag the estimate far.
    const Clock::duration sample = sampled_ ? std::min(took, estimate_ * 4) : took;
    estimate_ = sampled_ ? (estimate_ * 7 + sample) / 8 : sample;
    sampled_ = true;
}

ReplyPacer::Plan ReplyPacer::plan(Clock::time_point sent, Clock::time_point deadline) const {
    if (!sampled_ || estimate_ > kSlowestWatched) return {deadline, deadline};
    const Clock::duration doze = std::max(Clock::duration::zero(), estimate_ * 3 / 4 - kMargin);
    const Clock::duration watch = std::min<Clock::duration>(estimate_ / 2 + 2 * kMargin, kLongestWatch);
    const Clock::time_point doze_until = std::min(sent + doze, deadline);
    return {doze_until, std::min(doze_until + watch, deadline)};
}

}  // namespace devio
