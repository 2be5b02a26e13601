// How long a requester sleeps and then watches for its reply, and that a
// reply is taken in each phase of the wait.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "devio/protocol/PendingExchange.h"
#include "devio/protocol/ReplyPacer.h"

namespace devio::test {
namespace {

using namespace std::chrono_literals;
using Clock = ReplyPacer::Clock;

// Each case teaches a fresh pacer its samples and then plans a 2 s wait from a zero send time. A
// watching plan must wake at or before the send time plus the learned estimate and still be
// watching after it, and must watch for at most 1500 µs. A plan that does not watch sleeps to the
// deadline, with both times equal to it.
TEST(ReplyPacerTest, PlansAWatchAroundTheLearnedReplyTime) {
    const Clock::time_point sent{};
    const Clock::time_point deadline = sent + 2s;
    // The outlier case still expects a watch, so a single 500 ms sample among 1 ms ones must not
    // stop the pacer from watching.
    const struct {
        const char* name;
        std::vector<Clock::duration> samples;
        bool watches;
    } cases[] = {
        {"nothing learned yet: sleep throughout", {}, false},
        {"1 ms replies", {1ms, 1ms, 1ms}, true},
        {"fast replies", {80us, 60us}, true},
        {"slow replies are not worth a watch", {30ms, 30ms}, false},
        {"one outlier among 1 ms replies", {1ms, 1ms, 500ms}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyPacer pacer;
        for (const auto sample : c.samples) pacer.record(sample);
        const ReplyPacer::Plan plan = pacer.plan(sent, deadline);
        if (!c.watches) {
            EXPECT_EQ(plan.doze_until, deadline);
            EXPECT_EQ(plan.watch_until, deadline);
            continue;
        }
        EXPECT_LE(plan.doze_until, sent + pacer.estimate()) << "awake before the reply is due";
        EXPECT_GT(plan.watch_until, sent + pacer.estimate()) << "still watching when it is due";
        EXPECT_LE(plan.watch_until - plan.doze_until, 1500us) << "the watch is bounded";
    }
}

// The pacer has learned 10 ms but is allowed only 2 ms, so both the sleep and the watch must be
// held to the deadline.
TEST(ReplyPacerTest, TheDeadlineBoundsThePlan) {
    ReplyPacer pacer;
    pacer.record(10ms);
    const Clock::time_point sent{};
    const ReplyPacer::Plan plan = pacer.plan(sent, sent + 2ms);
    EXPECT_LE(plan.doze_until, sent + 2ms);
    EXPECT_LE(plan.watch_until, sent + 2ms);
}

// The requester takes a reply whether it arrives before the wait, while it
// sleeps, while it watches or after the watch, and an abandoned or unanswered
// wait ends without one.
TEST(ReplyPacerTest, AWaitingRequesterTakesTheReplyInEveryPhase) {
    const std::vector<Byte> request{0x10, 0x01, 0x02, 0x1A, 0x00, 0x00, 0x00};
    const std::vector<Byte> reply{0x10, 0x01, 0x02, 0x1A, 0x05, 0x06, 0x07};
    PendingExchange pending;
    // Teach it 1 ms replies.
    for (int k = 0; k < 4; ++k) {
        // Four exchanges, each answered about 1 ms after begin, bring the estimate near 1 ms
        // before the timed cases run. Each offer must also be classed as the Response to this
        // request.
        pending.begin(request, {});
        std::this_thread::sleep_for(1ms);
        ASSERT_EQ(pending.offer(reply, {}), PendingExchange::Offer::Response);
        ASSERT_TRUE(pending.wait(Clock::now() + 1s).reply);
        pending.end(request, {});
    }
    const struct {
        const char* name;
        Clock::duration reply_after;
    } cases[] = {{"at once", 0us}, {"while asleep", 200us}, {"while watching", 900us}, {"after the watch", 5ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pending.begin(request, {});
        std::thread device([&] {
            std::this_thread::sleep_for(c.reply_after);
            pending.offer(reply, {});
        });
        // The 10 s deadline is far beyond every delay, so only the offered reply can end this
        // wait.
        const PendingExchange::Outcome outcome = pending.wait(Clock::now() + 10s);
        device.join();
        pending.end(request, {});
        ASSERT_TRUE(outcome.reply);
        EXPECT_EQ(*outcome.reply, reply);
    }
    pending.begin(request, {});
    // abandon, called from a second thread, ends the wait with no reply well before its 10 s
    // deadline.
    std::thread quitter([&] { pending.abandon(); });
    EXPECT_FALSE(pending.wait(Clock::now() + 10s).reply) << "abandoned";
    quitter.join();
    pending.end(request, {});

    pending.begin(request, {});
    // Nothing offers a reply here, so the wait runs to its 3 ms deadline and returns empty.
    EXPECT_FALSE(pending.wait(Clock::now() + 3ms).reply) << "no reply by the deadline";
    pending.end(request, {});
}

}  // namespace
}  // namespace devio::test
