// The console's message loop on a virtual clock: message and timer order,
// repeating timers, restarts, the time scale and the limit.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/VirtualConsoleWait.h"
#include "app/ui/console/ConsoleMessageLoop.h"

namespace r88test {
namespace {

using namespace std::chrono_literals;
using r88app::ConsoleMessageLoop;
using Kind = ConsoleMessageLoop::Event::Kind;

class LoopTest : public ::testing::Test {
protected:
    // The kinds and ids handed out until the limit, with the virtual time of each.
    struct Seen {
        Kind kind;
        std::uintptr_t id;  // timer id or message number
        std::chrono::milliseconds at;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> drain(ConsoleMessageLoop& loop, std::chrono::milliseconds until) {
        std::vector<Seen> seen;
        const auto limit = loop.now() + until;
        for (;;) {
            const auto event = loop.next(limit);
            if (event.kind == Kind::Limit) return seen;
            const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(wait.elapsed());
            seen.push_back({event.kind, event.kind == Kind::Timer ? event.timerId : event.message.message, at});
        }
    }
    VirtualConsoleWait wait;
};

TEST_F(LoopTest, MessagesGoBeforeDueTimersAndTimersGoByDueTime) {
    ConsoleMessageLoop loop(wait);
    loop.setTimer(0xB, 300);
    loop.setTimer(0xA, 100);
    loop.setTimer(0xC, 100);  // due with 0xA, set later
    loop.post({1025, 0, 0});
    loop.post({1026, 4, 0});
    const std::vector<Seen> seen = drain(loop, 350ms);
    const std::vector<Seen> expected{{Kind::Message, 1025, 0ms}, {Kind::Message, 1026, 0ms},
                                     {Kind::Timer, 0xA, 100ms},  {Kind::Timer, 0xC, 100ms},
                                     {Kind::Timer, 0xA, 200ms},  {Kind::Timer, 0xC, 200ms},
                                     {Kind::Timer, 0xB, 300ms},  {Kind::Timer, 0xA, 300ms},
                                     {Kind::Timer, 0xC, 300ms}};
    EXPECT_EQ(seen, expected);
}

TEST_F(LoopTest, KillAndRestart) {
    ConsoleMessageLoop loop(wait);
    loop.setTimer(1, 1000);
    loop.setTimer(2, 1000);
    EXPECT_TRUE(drain(loop, 600ms).empty());
    loop.killTimer(2);
    loop.setTimer(1, 1000);  // restarted: due 1000 ms from now, not from the first set
    EXPECT_FALSE(loop.timerRunning(2));
    const std::vector<Seen> seen = drain(loop, 1500ms);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (Seen{Kind::Timer, 1, 1600ms}));
}

TEST_F(LoopTest, TimeScaleShortensEveryPeriod) {
    ConsoleMessageLoop loop(wait, 20.0);
    loop.setTimer(7, 2000);
    const std::vector<Seen> seen = drain(loop, 250ms);
    const std::vector<Seen> expected{{Kind::Timer, 7, 100ms}, {Kind::Timer, 7, 200ms}};
    EXPECT_EQ(seen, expected);
}

TEST_F(LoopTest, InputIsHandedOutInTurn) {
    ConsoleMessageLoop loop(wait);
    wait.script(50ms, r88app::IConsoleWait::Woken::InputLine);
    wait.script(70ms, r88app::IConsoleWait::Woken::InputClosed);
    loop.setTimer(3, 60);
    const std::vector<Seen> seen = drain(loop, 100ms);
    const std::vector<Seen> expected{{Kind::InputLine, 0, 50ms}, {Kind::Timer, 3, 60ms}, {Kind::InputClosed, 0, 70ms}};
    EXPECT_EQ(seen, expected);
}

// A handler posting to its own loop (as every device event does) costs no
// wake-up, and its message still comes next, before a due timer.
TEST_F(LoopTest, PostFromTheLoopsOwnThreadIsTakenWithoutAWakeUp) {
    ConsoleMessageLoop loop(wait);
    loop.setTimer(7, 10);
    loop.post({1024, 0, 0});
    ASSERT_EQ(wait.wakes(), 1u);  // no loop has run yet: the poster cannot be it
    ASSERT_EQ(loop.next(std::nullopt).kind, Kind::Message);
    loop.post({1025, 0, 0});
    EXPECT_EQ(wait.wakes(), 1u);
    const auto limit = loop.now() + 20ms;
    const auto first = loop.next(limit);
    ASSERT_EQ(first.kind, Kind::Message);
    EXPECT_EQ(first.message.message, 1025u);
    EXPECT_EQ(loop.next(limit).kind, Kind::Timer);
    std::thread([&] { loop.post({1026, 0, 0}); }).join();
    EXPECT_EQ(wait.wakes(), 2u);
}

TEST_F(LoopTest, PostFromAnotherThreadWakesTheLoop) {
    ConsoleMessageLoop loop(wait);
    std::thread poster([&] {
        for (unsigned i = 0; i < 100; ++i) loop.post({1025, i, 0});
    });
    poster.join();
    const std::vector<Seen> seen = drain(loop, 1ms);
    ASSERT_EQ(seen.size(), 100u);
    for (const Seen& s : seen) EXPECT_EQ(s.kind, Kind::Message);
}

}  // namespace
}  // namespace r88test
