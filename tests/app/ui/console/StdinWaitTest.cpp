// The terminal wait over a real pipe: lines, end of input, wake-ups from
// other threads and deadlines (milliseconds).

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/ui/console/StdinWait.h"

namespace r88test {
namespace {

using namespace std::chrono_literals;
using r88app::StdinWait;
using Woken = r88app::IConsoleWait::Woken;

// Owns both ends of an anonymous pipe, so a test can feed the read end to a StdinWait and end its
// input by closing the write end. The destructor closes whichever ends are still open.
class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
    ~Pipe() {
        closeWrite();
        ::close(fds_[0]);
    }
    int readFd() const { return fds_[0]; }
    // An ASSERT in a void member returns only from this function, not from the test. It checks
    // that the whole text went in with one write.
    void write(const std::string& text) { ASSERT_EQ(::write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    void closeWrite() {
        if (fds_[1] >= 0) ::close(fds_[1]);
        // Setting the end to -1 marks it closed, so a second closeWrite or the destructor does not
        // close it again.
        fds_[1] = -1;
    }

private:
    int fds_[2] = {-1, -1};
};

TEST(StdinWait, EachTypedLineIsReportedThenEndOfInput) {
    Pipe input;
    StdinWait wait(input.readFd());
    // The test expects exactly two InputLine results: the empty line counts as a line. The
    // unterminated "partial" gives none, and the next result is InputClosed once the writer
    // closes.
    input.write("\nstart\npartial");
    const auto generous = wait.now() + 10s;
    EXPECT_EQ(wait.waitUntil(generous), Woken::InputLine);
    EXPECT_EQ(wait.waitUntil(generous), Woken::InputLine);
    input.closeWrite();
    EXPECT_EQ(wait.waitUntil(generous), Woken::InputClosed);
    // Input is no longer watched: only the deadline remains.
    EXPECT_EQ(wait.waitUntil(wait.now() + 5ms), Woken::Deadline);
}

TEST(StdinWait, WakeFromAnotherThreadEndsTheWait) {
    Pipe input;
    StdinWait wait(input.readFd());
    std::thread waker([&] { wait.wake(); });
    EXPECT_EQ(wait.waitUntil(std::nullopt), Woken::Posted);
    waker.join();
    // A wake-up is consumed once.
    EXPECT_EQ(wait.waitUntil(wait.now() + 5ms), Woken::Deadline);
}

TEST(StdinWait, DeadlineHasPassedWhenItReturns) {
    // -1 as the descriptor means there is no input to watch.
    StdinWait wait(-1);
    EXPECT_EQ(wait.waitUntil(std::nullopt), Woken::InputClosed) << "no input at all counts as ended input";
    const auto deadline = wait.now() + 20ms;
    EXPECT_EQ(wait.waitUntil(deadline), Woken::Deadline);
    EXPECT_GE(wait.now(), deadline);
}

TEST(StdinWait, StopGoesBeforeEverythingElsePending) {
    Pipe input;
    Pipe stop;
    // The second descriptor is a stop pipe. Input, a wake-up and a stop are all pending before the
    // first wait.
    StdinWait wait(input.readFd(), stop.readFd());
    input.write("\n");
    wait.wake();
    stop.write("x");
    const auto generous = wait.now() + 10s;
    EXPECT_EQ(wait.waitUntil(generous), Woken::Stopped);
    // The stop was taken; what else was pending still comes.
    EXPECT_EQ(wait.waitUntil(generous), Woken::Posted);
    EXPECT_EQ(wait.waitUntil(generous), Woken::InputLine);
    // The stop, the wake-up and the line are each reported once, so only the deadline is left.
    EXPECT_EQ(wait.waitUntil(wait.now() + 5ms), Woken::Deadline);
}

}  // namespace
}  // namespace r88test
