#include "devio/log/LogClock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace devio {
namespace {

struct ClockStep {
    std::uint64_t monotonicUs;
    std::uint64_t wallUs;  // what the wall clock says now
    std::uint64_t expectedWallUs;
    int wallReads;  // in all, construction included
};

// One clock through a sequence of readings: the wall clock is read at most
// once per refresh interval and its changes show after that interval.
TEST(LogClockTest, WallTimeFollowsTheSystemClockWithinTheRefreshInterval) {
    static_assert(LogClock::kRefreshUs == 1000);
    std::uint64_t monotonic = 1000;
    std::uint64_t wall = 5000000;
    int wallReads = 0;
    LogClock clock([&] { return monotonic; }, [&] { ++wallReads; return wall; });
    const ClockStep steps[] = {
        {1500, 5000500, 5000500, 1},  // offset from construction
        {1700, 9000000, 5000700, 1},  // the wall clock jumped; not read yet
        {2000, 9000300, 9000300, 2},  // interval over: read again
        {2500, 1, 9000800, 2},        // jumped back; not read yet
        {3000, 1000, 1000, 3},        // wall clock now behind the monotonic one
        {3500, 999999, 1500, 3},
        {3999, 0, 1999, 3},
    };
    for (const auto& step : steps) {
        monotonic = step.monotonicUs;
        wall = step.wallUs;
        const auto stamp = clock.now();
        EXPECT_EQ(stamp.monotonicUs, step.monotonicUs);
        EXPECT_EQ(stamp.wallUs, step.expectedWallUs) << "at " << step.monotonicUs;
        EXPECT_EQ(wallReads, step.wallReads) << "at " << step.monotonicUs;
    }
}

TEST(LogClockTest, RealClocksGiveTimesSince1970AndSinceStart) {
    LogClock clock;
    const auto first = clock.now();
    const auto second = clock.now();
    EXPECT_GT(first.wallUs, 1500000000ULL * 1000000);  // after 2017
    EXPECT_GE(second.monotonicUs, first.monotonicUs);
}

}  // namespace
}  // namespace devio
