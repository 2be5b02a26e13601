// The stop signals in this process: raise() runs the handler before it
// returns, so each check sees the pipe at once.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "app/ui/console/StopSignals.h"

namespace r88test {
namespace {

using r88app::StopSignals;

// The handler now set for a signal.
void (*handlerOf(int number))(int) {
    struct sigaction now{};
    ::sigaction(number, nullptr, &now);
    return now.sa_handler;
}

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

class StopSignalsTest : public ::testing::TestWithParam<int> {};

// A repeated signal is caught too (the kernel's second SIGHUP after the
// shell's must not kill an update); the default is back once the object goes.
TEST_P(StopSignalsTest, EverySignalIsCaughtWhileTheObjectLives) {
    const int number = GetParam();
    ASSERT_EQ(handlerOf(number), SIG_DFL);
    {
        StopSignals stop;
        ASSERT_GE(stop.fd(), 0);
        EXPECT_NE(handlerOf(number), SIG_DFL);
        EXPECT_FALSE(readable(stop.fd()));
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(::raise(number), 0);
            unsigned char byte = 0;
            ASSERT_EQ(::read(stop.fd(), &byte, 1), 1);
            EXPECT_EQ(byte, number);
        }
        EXPECT_NE(handlerOf(number), SIG_DFL);
    }
    EXPECT_EQ(handlerOf(number), SIG_DFL);
}

TEST(StopSignalsNow, TheProgramsOwnStopIsAByteOfItsOwn) {
    EXPECT_FALSE(StopSignals::stopNow()) << "nobody to carry it";
    StopSignals stop;
    ASSERT_TRUE(StopSignals::stopNow());
    unsigned char byte = 0;
    ASSERT_EQ(::read(stop.fd(), &byte, 1), 1);
    EXPECT_EQ(StopSignals::kind(byte), r88app::AutoPilot::StopKind::Now);
    EXPECT_EQ(StopSignals::kind(SIGHUP), r88app::AutoPilot::StopKind::HangUp);
    EXPECT_EQ(StopSignals::kind(SIGINT), r88app::AutoPilot::StopKind::Request);
}

TEST_P(StopSignalsTest, ASignalIgnoredAtStartStaysIgnored) {
    const int number = GetParam();
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before{};
    ASSERT_EQ(::sigaction(number, &ignore, &before), 0);
    {
        StopSignals stop;
        EXPECT_EQ(handlerOf(number), SIG_IGN);
        ASSERT_EQ(::raise(number), 0);
        EXPECT_FALSE(readable(stop.fd()));
    }
    EXPECT_EQ(handlerOf(number), SIG_IGN);
    ::sigaction(number, &before, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalsTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(StopSignals::name(info.param)); });

TEST(StopSignalsPipe, AVanishedReaderIsAFailedWriteNotADeath) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    {
        StopSignals stop;
        EXPECT_EQ(handlerOf(SIGPIPE), SIG_IGN);
        EXPECT_EQ(::write(fds[1], "x", 1), -1);
        EXPECT_EQ(errno, EPIPE);
    }
    EXPECT_EQ(handlerOf(SIGPIPE), SIG_DFL);
    ::close(fds[1]);
}

}  // namespace
}  // namespace r88test
