/*
 * Tests the log buffer through the fixture, where make builds a buffer with entry and text-byte
 * limits, add inserts one record, and drainAll or shutdown get records into the file that messages
 * reads back line by line. The tests check that records keep their order and fields, and that
 * refused records are counted and then reported once before the next accepted record. They also
 * cover growth of a crowded buffer, the switch to direct file writes after shutdown, and the log
 * thread's idle flush and wake-up. The last test checks that LogFile closes itself after a failed
 * flush.
 */
#include "tests/support/LogBufferFixture.h"

#include "devio/log/LogText.h"

#include <algorithm>
#include <cctype>
#include <thread>

namespace devio::test {
namespace {

using LogBufferTest = LogBufferFixture;

TEST_F(LogBufferTest, RecordsLeaveInOrderWithTheirFields) {
    make(100, 10000, false);
    // The first argument 3000001 appears as "3.000001", so it is printed as seconds and
    // microseconds. The last argument, 19, is the length of the text: 6 + 1 + 11 + 1. Its trailing
    // newline adds no empty line, and the inner newline splits it into two messages.
    ASSERT_TRUE(buffer_->insert(3000001, 1709647629042123ULL, 99, 1, "Device", "devio::Device::open",
                                "opened\nsecond line\n", 19));
    ASSERT_TRUE(add("two"));
    drainAll();
    const std::string text = readFile(path_);
    EXPECT_NE(text.find("3.000001\t"), std::string::npos) << text;
    // 99 is printed zero-padded to five digits as <00099>. The tag is wrapped in dashes and padded
    // to 20 characters. The function name loses its leading "devio::".
    EXPECT_NE(text.find("\t4242\t<00099>.devio.proc\t1\t-Device-            \tDevice::open opened\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(messages(), (std::vector<std::string>{"opened", "second line", "two"}));
    EXPECT_EQ(buffer_->pendingCount(), 0);
}

TEST_F(LogBufferTest, FullEntryRingCountsTheLossAndReportsItOnce) {
    make(30000, 3000000, false);
    // A ring of 30000 entries takes 29998 records and refuses the next, so it holds two fewer
    // records than its entry count.
    for (int i = 0; i < 29998; ++i) ASSERT_TRUE(add("r" + std::to_string(i))) << i;
    EXPECT_FALSE(add("refused"));
    EXPECT_EQ(buffer_->lostCount(), 1u);
    ASSERT_TRUE(buffer_->output_from_oldest_buffer());  // room again, in a larger buffer
    ASSERT_TRUE(add("next"));
    // The loss count drops to zero only when an insert succeeds, because that insert first writes
    // the overrun report.
    EXPECT_EQ(buffer_->lostCount(), 0u);
    drainAll();
    const auto lines = messages();
    const auto report = std::find(lines.begin(), lines.end(),
                                  "xLog overrun detected by reader, lost 1 messages around this time");
    ASSERT_NE(report, lines.end());
    EXPECT_LT(report, std::find(lines.begin(), lines.end(), "next"));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("xLog overrun", 0) == 0; }),
              1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "refused"), 0);
    for (int i = 0; i < 29998; ++i) ASSERT_EQ(lines.at(i), "r" + std::to_string(i));
}

TEST_F(LogBufferTest, NextSuccessfulInsertFirstLogsTheOverrun) {
    // With 2600 text bytes, two 900-byte records fit. A third would need at least 2700 bytes, so
    // it is refused.
    make(100, 2600, false);
    const std::string big(900, 'b');
    ASSERT_TRUE(add(big));
    ASSERT_TRUE(add(big));
    EXPECT_FALSE(add(big));  // no text room left for a third
    EXPECT_FALSE(add(big));
    // Each refused insert adds one, so the two refusals give 2.
    EXPECT_EQ(buffer_->lostCount(), 2u);
    ASSERT_TRUE(add("small"));
    EXPECT_EQ(buffer_->lostCount(), 0u);
    drainAll();
    auto lines = messages();
    ASSERT_GE(lines.size(), 4u);
    lines.resize(4);  // the buffer then grows, which adds its own lines
    EXPECT_EQ(lines, (std::vector<std::string>{
                         big, big, "xLog overrun detected by reader, lost 2 messages around this time",
                         "small"}));
}

// Each case records the starting limits, how many records of what padding to add, and the limits
// expected after growth.
struct GrowthCase {
    std::uint32_t entries;
    std::uint32_t text;
    int records;
    std::size_t recordSize;
    LogRing::Usage grown;
};

void PrintTo(const GrowthCase& c, std::ostream* os) { *os << c.entries << "/" << c.text; }

class LogBufferGrowth : public LogBufferFixture, public ::testing::WithParamInterface<GrowthCase> {};

TEST_P(LogBufferGrowth, CrowdedDimensionTriplesTheOtherDoubles) {
    const auto& c = GetParam();
    make(c.entries, c.text, false);
    for (int i = 0; i < c.records; ++i) {
        ASSERT_TRUE(add(std::to_string(i) + std::string(c.recordSize, '.'))) << i;
    }
    // The test expects this call to replace the crowded buffer with a larger one, which activeSize
    // then reports.
    ASSERT_TRUE(buffer_->output_from_oldest_buffer());
    EXPECT_EQ(buffer_->activeSize().entries, c.grown.entries);
    EXPECT_EQ(buffer_->activeSize().bytes, c.grown.bytes);
    ASSERT_TRUE(add("after growth"));
    drainAll();
    const auto lines = messages();
    // Old records first, then what went into the new buffer.
    for (int i = 0; i < c.records; ++i) {
        EXPECT_EQ(lines.at(i), std::to_string(i) + std::string(c.recordSize, '.'));
    }
    const std::string enlarged = "xLog enlarged buffer from " + std::to_string(c.entries) + "/" +
                                 std::to_string(c.text) + " to " + std::to_string(c.grown.entries) +
                                 "/" + std::to_string(c.grown.bytes) + ", currently using ";
    ASSERT_GT(lines.size(), static_cast<std::size_t>(c.records) + 2);
    // rfind with position 0 is a prefix test, since the text after "currently using " varies.
    EXPECT_EQ(lines[c.records].rfind(enlarged, 0), 0u) << lines[c.records];
    EXPECT_EQ(lines[c.records + 1], "after growth");
    // The old buffer is reported deleted only after the first record of the new buffer has been
    // written.
    EXPECT_EQ(lines[c.records + 2].rfind("xLog deleting old log buffer containing", 0), 0u);
}

// With 3 records, 9 entries are crowded, so 9 triples to 27 and 100000 bytes double to 200000.
// Three 330-byte records crowd 3000 bytes, giving 9000 bytes and 600 entries. When both limits are
// crowded, both triple to 27/9000.
INSTANTIATE_TEST_SUITE_P(Cases, LogBufferGrowth,
                         ::testing::Values(GrowthCase{9, 100000, 3, 5, {27, 200000}},
                                           GrowthCase{300, 3000, 3, 330, {600, 9000}},
                                           GrowthCase{9, 3000, 3, 330, {27, 9000}}));

TEST_F(LogBufferTest, ShutdownWritesEverythingThenWritesDirectly) {
    make(1000, 100000, true);
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(add("before " + std::to_string(i)));
    buffer_->shutdown();
    EXPECT_TRUE(buffer_->isShutDown());
    // The fixture sets tagsFreed_ when the buffer frees its tag info during shutdown.
    EXPECT_TRUE(tagsFreed_);
    ASSERT_TRUE(add("after"));
    // No waiting: the record is in the file when the call returns.
    auto lines = messages();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "after");
    for (int i = 0; i < 50; ++i) EXPECT_EQ(lines.at(i), "before " + std::to_string(i));
    for (const char* expected : {"_shutdown set to true", "notifying logging thread of shutdown",
                                 "joining log thread", "log thread exiting", "freeing tag info",
                                 "logging is now direct to file, all tags enabled"}) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), expected), 1) << expected;
    }
    // A second shutdown does nothing but log "already shut down".
    buffer_->shutdown();
    lines = messages();
    EXPECT_EQ(lines.back(), "already shut down");
}

TEST_F(LogBufferTest, IdleLogThreadFlushesTheFile) {
    // The fourth argument sets how long the log thread sleeps when idle, here 5 ms.
    make(1000, 100000, true, std::chrono::milliseconds(5));
    ASSERT_TRUE(add("waiting for a flush"));
    // The loop stops as soon as the marker appears, so the 20 seconds are only an upper bound for
    // slow machines.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // "First flush" is itself written and reaches the disk at the next idle flush.
    while (readFile(path_).find("First flush") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto lines = messages();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "waiting for a flush");
    EXPECT_EQ(lines[1], "First flush");
}

// The log thread sleeps far longer than the test may take: each record is
// written only if its writer wakes the thread when it finds it asleep.
TEST_F(LogBufferTest, WriterWakesTheSleepingLogThread) {
    make(1000, 100000, true, std::chrono::hours(1));
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(add("record " + std::to_string(i)));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // A pending count of zero means the log thread has taken the record. The loop only ends
        // early if this writer woke it.
        while (buffer_->pendingCount() != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_EQ(buffer_->pendingCount(), 0) << "record " << i << " never written";
    }
    buffer_->shutdown();
    const auto lines = messages();
    for (int i = 0; i < 200; ++i) EXPECT_EQ(lines.at(i), "record " + std::to_string(i));
}

TEST_F(LogBufferTest, OversizedRecordIsRefusedAndCounted) {
    make(100, 200, false);
    // 300 characters cannot fit in 200 text bytes, so the record is refused and counted as lost.
    EXPECT_FALSE(add(std::string(300, 'x')));
    EXPECT_EQ(buffer_->lostCount(), 1u);
}

TEST(LogFileTest, FailedFlushClosesTheFileAndSaysWhy) {
    // Writes to /dev/full fail with ENOSPC, which is errno 28 on Linux.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::vector<std::string> errors;
    LogFile file(platform::XLogPlatformSpecific::openAppend("/dev/full"), "/dev/full", 1, "p",
                 [&](const char* function, const char* text) {
                     errors.push_back(std::string(function) + ": " + text);
                 });
    ASSERT_TRUE(file.isOpen());
    // The record is sized for a one-character tag, function and message, matching "T", "f" and
    // "m".
    std::vector<char> record(LogText::recordLength(1, 1, 1));
    LogText::buildRecord(record.data(), "T", "f", "m");
    file.output_to_file(0, 0, 1, 0, record.data());
    // The write above only buffers the bytes. Flushing pushes them to /dev/full, which fails, so
    // the file closes and the callback runs once.
    file.flush("insert");
    EXPECT_FALSE(file.isOpen());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "devio::LogFpErrorAndClose: fflush failed in insert, errno=28");
    file.output_to_file(0, 0, 1, 0, record.data());  // no file: nothing happens
    // With the file closed, this flush reports nothing, so the error count stays at one.
    file.flush("insert");
    EXPECT_EQ(errors.size(), 1u);
}

}  // namespace
}  // namespace devio::test
