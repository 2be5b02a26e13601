// The replayed host on small hand-written traces: what it presents, when it
// releases recorded answers and device changes, and how it refuses a write
// the recording does not have.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "devio/platform/HidTraceParser.h"
#include "sim/ReplayHost.h"
#include "sim/TavroReplayVariance.h"

namespace sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The mouse answers one request, then leaves and comes back as another product.
const char* const kTrace =
    "r88-hid-trace 1\n"
    "0.000000 monitor ok\n"
    "0.000001 node app 1\n"
    "0.000002 enumerate ok app\n"
    "0.000003 open app ok h1\n"
    "0.000004 attributes app ok 1209 0001 2701\n"
    "0.000005 product app ok r88%20mouse\n"
    "0.000006 caps app ok 1\n"
    "0.000007 collection app page=ff00 usage=0001 in=7 out=7 feature=0 links=1 in-buttons=0 in-values=1 "
    "in-indices=1 out-buttons=0 out-values=1 out-indices=1\n"
    "0.000008 out-value app id=10 bits=8 count=6 range=0 usage=0001\n"
    "0.000010 write h1 ok 10 ff 01 1c 00 00 00\n"
    "0.000011 read h1 ok 10 ff 01 1c 07 00 00\n"
    "0.000020 write h1 ok 10 ff 02 0c 00 00 00\n"
    "0.030000 removal app\n"
    "0.030001 arrival boot\n"
    "0.030002 open boot error 13\n"
    "0.030003 open-hint boot install%20the%20rule\n"
    "0.030004 open boot ok h2\n"
    "0.030005 attributes boot ok 1209 0002 0102\n";

// A parse error is recorded as a non-fatal failure carrying the parser's message. An empty
// HidTrace is returned instead, so the fixture still constructs and the tests then fail on their
// own checks.
devio::HidTrace parse(const char* text) {
    auto parsed = devio::HidTraceParser::parse(text);
    EXPECT_TRUE(parsed.trace) << parsed.error;
    return parsed.trace ? *parsed.trace : devio::HidTrace{};
}

// Each test gets a fresh ReplayHost over kTrace, so matched writes, the mismatch text and the
// released events start over every time.
class ReplayHostTest : public ::testing::Test {
protected:
    // Returns null when the open fails, rather than dereferencing an empty value, so callers
    // assert on the handle before they use it.
    std::shared_ptr<devio::IHidHandle> openApp() {
        auto opened = host.open("app");
        EXPECT_TRUE(opened.ok());
        return opened.ok() ? *opened.value : nullptr;
    }

    ReplayHost host{parse(kTrace)};
};

// Each fact comes back from the trace. productId 0x0001 comes from the attributes line, the
// product string has its %20 decoded to a space, and reportCount 6 comes from count=6. The boot
// node arrives only after the last recorded write, so it cannot be opened yet.
TEST_F(ReplayHostTest, PresentsTheRecordedNodeWithItsFacts) {
    const devio::HidEnumeration e = host.enumerate();
    ASSERT_EQ(e.nodes.size(), 1u);
    EXPECT_EQ(e.nodes[0].path, "app");
    EXPECT_EQ(e.nodes[0].instance, 1u);
    auto handle = openApp();
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->attributes().value->productId, 0x0001);
    EXPECT_EQ(handle->productString().value, u"r88 mouse");
    const devio::HidCapsResult caps = handle->capabilities();
    ASSERT_EQ(caps.collections.size(), 1u);
    EXPECT_EQ(caps.collections[0].outputValueCaps.at(0).reportCount, 6);
    EXPECT_FALSE(host.open("boot").ok()) << "not arrived yet";
}

// A recorded answer is held back until its write has matched, so the first read times out. The
// write then has 0x1a in byte 3 where the trace has 0x1c. TavroReplayVariance accepts that and
// rewrites the answer's 0x1c to 0x1a.
TEST_F(ReplayHostTest, AnswersEachWriteAfterItMatchedAndNotBefore) {
    auto handle = openApp();
    EXPECT_EQ(handle->read(64, 0ms).status, devio::HidIoStatus::Timeout);
    // Another software id than recorded: the program draws it each run.
    ASSERT_EQ(handle->write({0x10, 0xff, 0x01, 0x1a, 0, 0, 0}, 100ms).status, devio::HidIoStatus::Ok);
    const devio::HidReadResult answer = handle->read(64, 0ms);
    ASSERT_EQ(answer.status, devio::HidIoStatus::Ok);
    EXPECT_EQ(answer.data, (Bytes{0x10, 0xff, 0x01, 0x1a, 0x07, 0, 0})) << "the answer carries the replay's id";
    EXPECT_EQ(host.matchedWrites(), 1u);
    EXPECT_EQ(host.mismatch(), "");
}

// The removal and the arrival follow the second write in the trace. The first write therefore only
// queues its answer, and the node stays listed. After the last write, waitUntilDone sees them
// released, and the watched handle's HandleRemoval comes before the node's Removal.
TEST_F(ReplayHostTest, ReleasesRemovalAndArrivalAtTheirRecordedPoint) {
    auto monitor = host.createMonitor();
    ASSERT_TRUE(monitor->start().ok());
    auto handle = openApp();
    ASSERT_TRUE(monitor->watchHandle(handle).ok());
    handle->write({0x10, 0xff, 0x01, 0x1c, 0, 0, 0}, 100ms);
    EXPECT_EQ(host.enumerate().nodes.size(), 1u);
    handle->write({0x10, 0xff, 0x02, 0x0c, 0, 0, 0}, 100ms);
    ASSERT_TRUE(host.waitUntilDone(1000ms));

    std::vector<devio::HidMonitorEventKind> kinds;
    for (int i = 0; i < 3; ++i) kinds.push_back(monitor->wait().kind);
    EXPECT_EQ(kinds, (std::vector<devio::HidMonitorEventKind>{devio::HidMonitorEventKind::HandleRemoval,
                                                               devio::HidMonitorEventKind::Removal,
                                                               devio::HidMonitorEventKind::Arrival}));
    EXPECT_EQ(handle->read(64, 0ms).data, (Bytes{0x10, 0xff, 0x01, 0x1c, 0x07, 0, 0})) << "queued before it left";
    // The only queued answer was drained by the read above, so this read reports the device gone.
    EXPECT_EQ(handle->read(64, 0ms).status, devio::HidIoStatus::Gone);
    // The recorded open failure comes first, with its hint; then the open that worked.
    const auto refused = host.open("boot");
    EXPECT_EQ(refused.error, 13u);
    // Given the same path and code, describeOpenError returns the open-hint line's text with its
    // %20 escapes turned into spaces.
    EXPECT_EQ(host.describeOpenError("boot", 13), "install the rule");
    const auto opened = host.open("boot");
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ((*opened.value)->attributes().value->productId, 0x0002);
}

// Only the last byte differs, and that byte may not vary, so the write fails. The message numbers
// writes from 1 and places the recorded write on kTrace's eleventh line, counting the header as
// the first. After that, even the exact recorded write fails, no answer is queued, and onMismatch
// has run once.
TEST_F(ReplayHostTest, AWriteTheRecordingDoesNotHaveFailsWithBothWritesNamed) {
    auto handle = openApp();
    int calls = 0;
    host.onMismatch([&calls] { ++calls; });
    const devio::HidWriteResult r = handle->write({0x10, 0xff, 0x01, 0x1c, 0, 0, 1}, 100ms);
    EXPECT_EQ(r.status, devio::HidIoStatus::Error);
    EXPECT_EQ(host.mismatch(),
              "replay: write 1 does not match the recording (line 11): expected to app: 10 ff 01 1c 00 00 00; "
              "got to app: 10 ff 01 1c 00 00 01");
    EXPECT_EQ(handle->write({0x10, 0xff, 0x01, 0x1c, 0, 0, 0}, 100ms).status, devio::HidIoStatus::Error)
        << "nothing is answered after the replay left the recording";
    EXPECT_EQ(handle->read(64, 0ms).status, devio::HidIoStatus::Timeout);
    EXPECT_EQ(calls, 1);
}

// Both recorded writes match. The third has nothing left to compare with, so it fails, and the
// message gives the recorded count of 2 along with the bytes sent.
TEST_F(ReplayHostTest, AWriteAfterTheLastRecordedOneIsAMismatch) {
    auto handle = openApp();
    handle->write({0x10, 0xff, 0x01, 0x1c, 0, 0, 0}, 100ms);
    handle->write({0x10, 0xff, 0x02, 0x0c, 0, 0, 0}, 100ms);
    EXPECT_EQ(handle->write({0x10, 0xff, 0x02, 0x0c, 0, 0, 0}, 100ms).status, devio::HidIoStatus::Error);
    EXPECT_EQ(host.mismatch(),
              "replay: write 3 goes beyond the recording, which ends after 2 writes; got to app: 10 ff 02 0c 00 00 00");
}

// Recorded speed holds the removal back by the gap between the last write's timestamp 0.000020 and
// the removal's 0.030000. The clock starts just before that write, and the 29 ms bound sits just
// under the gap.
TEST(ReplayHostSpeed, RecordedSpeedKeepsTheRecordedGapBeforeTheRemoval) {
    ReplayHost host(parse(kTrace), ReplaySpeed::Recorded);
    auto handle = *host.open("app").value;
    handle->write({0x10, 0xff, 0x01, 0x1c, 0, 0, 0}, 100ms);
    const auto start = std::chrono::steady_clock::now();
    handle->write({0x10, 0xff, 0x02, 0x0c, 0, 0, 0}, 100ms);
    ASSERT_TRUE(host.waitUntilDone(5000ms));
    // The recording shows 29.98 ms between the last write and the removal.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 29ms);
    EXPECT_FALSE(host.open("app").ok());
}

// name becomes each instance's suffix through the lambda that ends INSTANTIATE_TEST_SUITE_P.
// matches says whether TavroReplayVariance must accept the pair.
struct VarianceCase {
    const char* name;
    Bytes recorded;
    Bytes replayed;
    bool matches;
};

class TavroReplayVarianceTest : public ::testing::TestWithParam<VarianceCase> {};

TEST_P(TavroReplayVarianceTest, OnlyTheRandomPartsMayDiffer) {
    TavroReplayVariance variance;
    EXPECT_EQ(variance.matches(GetParam().recorded, GetParam().replayed), GetParam().matches);
}

// Traced through the cases, a pair matches when it differs only in the low half of byte 3 (0x1c
// against 0x1a). With byte 2 at 0x00, the last byte may also differ. Changes to the high half of
// byte 3, to byte 2, to a parameter byte or to the length fail. So does the accepted byte-3 change
// when byte 0 is 0x20.
INSTANTIATE_TEST_SUITE_P(
    Requests, TavroReplayVarianceTest,
    ::testing::Values(VarianceCase{"Same", {0x10, 0xff, 0x02, 0x1c, 1, 2, 3}, {0x10, 0xff, 0x02, 0x1c, 1, 2, 3}, true},
                      VarianceCase{"OtherSoftwareId", {0x10, 0xff, 0x02, 0x1c, 1, 2, 3}, {0x10, 0xff, 0x02, 0x1a, 1, 2, 3}, true},
                      VarianceCase{"OtherFunction", {0x10, 0xff, 0x02, 0x1c, 1, 2, 3}, {0x10, 0xff, 0x02, 0x2c, 1, 2, 3}, false},
                      VarianceCase{"OtherFeatureIndex", {0x10, 0xff, 0x02, 0x1c, 1, 2, 3}, {0x10, 0xff, 0x03, 0x1c, 1, 2, 3}, false},
                      VarianceCase{"OtherParameter", {0x10, 0xff, 0x02, 0x1c, 1, 2, 3}, {0x10, 0xff, 0x02, 0x1c, 1, 2, 4}, false},
                      VarianceCase{"PingPayload", {0x10, 0xff, 0x00, 0x1c, 0, 0, 0x42}, {0x10, 0xff, 0x00, 0x1c, 0, 0, 0x99}, true},
                      VarianceCase{"NotAFrame", {0x20, 0xff, 0x02, 0x1c, 1}, {0x20, 0xff, 0x02, 0x1a, 1}, false},
                      VarianceCase{"OtherLength", {0x10, 0xff, 0x02, 0x1c, 1, 2, 3}, {0x10, 0xff, 0x02, 0x1c, 1, 2}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Once 0xc is paired with 0xa, both 0xb for 0xc and 0xd against 0xa are refused. translate
// rewrites byte 3 of a reply, or byte 4 when byte 2 is 0xff, and leaves 0x00 alone. After the
// byte-2-0x00 match, it also swaps 0x42 for the replayed 0x99.
TEST(TavroReplayVariance, KeepsOneReplayedIdPerRecordedIdAndRewritesAnswers) {
    TavroReplayVariance variance;
    ASSERT_TRUE(variance.matches({0x10, 0xff, 0x02, 0x1c, 0, 0, 0}, {0x10, 0xff, 0x02, 0x1a, 0, 0, 0}));
    EXPECT_FALSE(variance.matches({0x10, 0xff, 0x02, 0x1c, 0, 0, 0}, {0x10, 0xff, 0x02, 0x1b, 0, 0, 0}));
    EXPECT_FALSE(variance.matches({0x10, 0xff, 0x02, 0x1d, 0, 0, 0}, {0x10, 0xff, 0x02, 0x1a, 0, 0, 0}));
    EXPECT_EQ(variance.translate({0x11, 0xff, 0x02, 0x1c, 5}), (Bytes{0x11, 0xff, 0x02, 0x1a, 5}));
    EXPECT_EQ(variance.translate({0x10, 0xff, 0xff, 0x02, 0x1c, 5, 0}), (Bytes{0x10, 0xff, 0xff, 0x02, 0x1a, 5, 0}))
        << "an error reply carries the id one byte later";
    EXPECT_EQ(variance.translate({0x10, 0xff, 0x02, 0x00, 1, 1, 0}), (Bytes{0x10, 0xff, 0x02, 0x00, 1, 1, 0}))
        << "notifications keep id 0";
    ASSERT_TRUE(variance.matches({0x10, 0xff, 0x00, 0x1c, 0, 0, 0x42}, {0x10, 0xff, 0x00, 0x1a, 0, 0, 0x99}));
    EXPECT_EQ(variance.translate({0x10, 0xff, 0x00, 0x1c, 4, 0, 0x42}), (Bytes{0x10, 0xff, 0x00, 0x1a, 4, 0, 0x99}));
}

}  // namespace
}  // namespace sim
