// Where debugger-output lines go, and how a debugger is told to be watching.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devio/platform/DebugOutputRoute.h"
#include "devio/platform/LingeringSink.h"
#include "devio/platform/TracerPid.h"
#include "tests/support/Eventually.h"
#include "tests/support/ForkedChild.h"

namespace devio::platform {
namespace {

TEST(DebugOutputRoute, JournalAlwaysStandardErrorOnlyOnceAsked) {
    std::vector<std::string> journal;
    std::vector<std::string> standardError;
    DebugOutputRoute route([&](std::string_view l) { journal.emplace_back(l); },
                           [&](std::string_view l) { standardError.emplace_back(l); });
    route.write("quiet\n");
    route.write("");  // nothing to send
    route.alsoToStandardError();
    route.write("loud\n");
    EXPECT_EQ(journal, (std::vector<std::string>{"quiet\n", "loud\n"}));
    EXPECT_EQ(standardError, (std::vector<std::string>{"loud\n"}));
}

TEST(TracerPid, OnlyANonZeroTracerCounts) {
    const struct {
        const char* status;
        bool attached;
    } cases[] = {
        {"Name:\tx\nTracerPid:\t0\nUid:\t0\n", false},
        {"Name:\tx\nTracerPid:\t4242\nUid:\t0\n", true},
        {"TracerPid:\t17", true},                       // first line, no line end
        {"Name:\tx\nUid:\t0\n", false},                 // no such field
        {"Name:\tx\nTracerPid:\t\n", false},            // no number
        {"Name:\tx\nTracerPid:\t12ab\n", false},        // not a number
        {"Name:\tTracerPid:\t5\nTracerPid:\t0\n", false},  // only a field at a line start counts
        {"Name:\tx\nTracerPid:\t000\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(TracerPid::attached(c.status), c.attached) << c.status;
}

// What a sink was given, and on which threads.
class RecordingSink {
public:
    void operator()(std::string_view line) {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return open_; });
        lines_.emplace_back(line);
        threads_.push_back(std::this_thread::get_id());
    }
    void hold() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        released_.notify_all();
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = true;
    std::vector<std::string> lines_;
    std::vector<std::thread::id> threads_;
};

// A linger no test waits out: stop() must not wait for it either.
constexpr std::chrono::hours kLongLinger{1};

TEST(LingeringSink, WritersDoNotWaitForTheSinkAndStopSendsEverythingInOrder) {
    RecordingSink recorded;
    LingeringSink sink([&](std::string_view l) { recorded(l); }, kLongLinger);
    recorded.hold();
    sink.write("first");
    sink.write("second");  // returns while the sink is held
    sink.write("third");
    recorded.release();
    sink.stop();
    EXPECT_EQ(recorded.lines(), (std::vector<std::string>{"first", "second", "third"}));
    for (const std::thread::id id : recorded.threads()) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(LingeringSink, AfterStopLinesGoToTheSinkAtOnceOnTheWritersThread) {
    for (const bool usedBefore : {false, true}) {
        RecordingSink recorded;
        LingeringSink sink([&](std::string_view l) { recorded(l); }, kLongLinger);
        if (usedBefore) sink.write("before");
        sink.stop();
        sink.write("after");
        const std::vector<std::string> lines = recorded.lines();
        ASSERT_FALSE(lines.empty()) << usedBefore;
        EXPECT_EQ(lines.back(), "after") << usedBefore;
        EXPECT_EQ(recorded.threads().back(), std::this_thread::get_id()) << usedBefore;
    }
}

// More lines than fit in the queue, from two threads: none lost, each
// writer's lines in its own order, the slow sink held back part of the time.
TEST(LingeringSink, ManyWritersBeyondTheQueueLimitLoseNothing) {
    constexpr int kPerWriter = static_cast<int>(LingeringSink::kMaxQueued) + 500;
    RecordingSink recorded;
    LingeringSink sink([&](std::string_view l) { recorded(l); }, std::chrono::milliseconds(1));
    recorded.hold();
    std::vector<std::thread> writers;
    for (const char name : {'a', 'b'}) {
        writers.emplace_back([&sink, name] {
            for (int i = 0; i < kPerWriter; ++i) sink.write(std::string(1, name) + std::to_string(i));
        });
    }
    recorded.release();
    for (std::thread& writer : writers) writer.join();
    sink.stop();
    const std::vector<std::string> lines = recorded.lines();
    ASSERT_EQ(lines.size(), 2u * static_cast<std::size_t>(kPerWriter));
    int next[2] = {0, 0};
    for (const std::string& line : lines) {
        const int writer = line[0] == 'a' ? 0 : 1;
        EXPECT_EQ(line.substr(1), std::to_string(next[writer])) << line;
        ++next[writer];
    }
}

// A forked child has no sending thread: its lines must reach its sink at once,
// not wait in a queue nobody empties.
TEST(LingeringSink, AForkedChildWritesAtOnce) {
    RecordingSink recorded;
    LingeringSink sink([&](std::string_view l) { recorded(l); }, kLongLinger);
    sink.write("before");  // the sending thread runs, then lingers
    ASSERT_TRUE(devio::test::eventually([&] { return recorded.lines().size() == 1; }));
    sink.beforeFork();
    devio::test::ForkedChild child([&] {
        sink.afterForkInChild();
        sink.write("in the child");
        const std::vector<std::string> lines = recorded.lines();
        return lines.size() == 2 && lines.back() == "in the child" ? 0 : 1;
    });
    sink.afterForkInParent();
    EXPECT_EQ(child.wait(), 0);
    sink.write("after");
    sink.stop();
    EXPECT_EQ(recorded.lines(), (std::vector<std::string>{"before", "after"}));
}

}  // namespace
}  // namespace devio::platform
