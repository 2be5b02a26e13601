// The three special-keys features against a device double: the control
// table, reporting get/set with the pending-change queue and its replay,
// key and raw-motion notifications, and other programs' diversions.

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "devio/features/Feature1B00SpecialKeys.h"
#include "devio/features/Feature1B03SpecialKeys.h"
#include "devio/features/Feature1B04SpecialKeys.h"
#include "tests/support/FeatureDeviceDouble.h"
#include "tests/support/InputEventRecorder.h"

namespace devio::test {
namespace {

using Bytes = std::vector<Byte>;
using Lines = std::vector<std::string>;
// Every feature here is made with this index, and the double puts it in byte 2 of each request.
constexpr Byte kIndex = 5;

class SpecialKeysFeatureTest : public ::testing::Test {
protected:
    // Each test starts from a fresh double. Its sent() lines read as function:parameters in hex,
    // and cached holds one flag per request.
    std::shared_ptr<FeatureDeviceDouble> device_ = std::make_shared<FeatureDeviceDouble>();
};

// ---- the control table ----

TEST_F(SpecialKeysFeatureTest, CountAndControlInfoOfEveryGeneration) {
    auto k00 = device_->make<Feature1B00SpecialKeys>(kIndex);
    auto k03 = device_->make<Feature1B03SpecialKeys>(kIndex);
    auto k04 = device_->make<Feature1B04SpecialKeys>(kIndex);
    // The three generations have different signatures, so each is wrapped in std::function of one
    // shape. The four extra outputs of 1B04 are passed as null.
    struct Generation {
        const char* name;
        std::function<bool(int*)> count;
        std::function<bool(int, int*, int*, unsigned char*)> info;
    } generations[] = {
        {"1B00", [&](int* n) { return k00->GetCount(n); },
         [&](int i, int* c, int* s, unsigned char* f) { return k00->GetCtrlIdInfo(i, c, s, f); }},
        {"1B03", [&](int* n) { return k03->GetCount(n); },
         [&](int i, int* c, int* s, unsigned char* f) { return k03->GetCtrlIdInfo(i, c, s, f); }},
        {"1B04", [&](int* n) { return k04->GetCount(n); },
         [&](int i, int* c, int* s, unsigned char* f) {
             return k04->GetCtrlIdInfo(i, c, s, f, nullptr, nullptr, nullptr, nullptr);
         }},
    };
    for (auto& g : generations) {
        SCOPED_TRACE(g.name);
        // answer_with sets the reply for the requests that follow, so each call is preceded by its
        // own answer.
        device_->answer_with(Bytes{12});
        int count = 0;
        ASSERT_TRUE(g.count(&count));
        EXPECT_EQ(count, 12);

        // Ids are big-endian: a little-endian reading gives 0x2301 and 0x6745.
        device_->answer_with(Bytes{0x01, 0x23, 0x45, 0x67, 0x8A});
        int ctrlId = 0;
        int secondId = 0;
        unsigned char flags = 0;
        // Bytes 0-1 give the id 0x0123, bytes 2-3 the second id 0x4567, and byte 4 the flags.
        ASSERT_TRUE(g.info(3, &ctrlId, &secondId, &flags));
        EXPECT_EQ(ctrlId, 0x0123);
        EXPECT_EQ(secondId, 0x4567);
        EXPECT_EQ(flags, 0x8A);
        EXPECT_TRUE(g.info(3, nullptr, nullptr, nullptr));  // null outputs are skipped
    }
}

TEST_F(SpecialKeysFeatureTest, RequestsCarryTheIndexAndUseTheCache) {
    auto keys = device_->make<Feature1B04SpecialKeys>(kIndex);
    device_->answer_with(Bytes{0x00, 0xC3, 0x00, 0xC3, 0x31});
    ASSERT_TRUE(keys->GetCount(nullptr));
    ASSERT_TRUE(keys->GetCtrlIdInfo(7, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    // Count is function 0 with no parameters, and info is function 1 with the slot number. Both
    // requests may be served from the device cache.
    EXPECT_EQ(device_->sent(), (Lines{"0:", "1:07"}));
    EXPECT_EQ(device_->cached, (std::vector<bool>{true, true}));
    // Byte 2 of the first request carries the feature index.
    EXPECT_EQ(device_->requests()[0][2], kIndex);
}

TEST_F(SpecialKeysFeatureTest, ControlInfoOfTheNewestGenerationReadsFourFurtherValues) {
    auto keys = device_->make<Feature1B04SpecialKeys>(kIndex);
    // Bytes 5 to 8 of the info reply fill the four further outputs. Missing bytes give 0, and
    // bytes past the ninth are ignored. The int outputs start at -1 and the unsigned char ones at
    // 99, so an unwritten output would show.
    const struct {
        const char* name;
        Bytes reply;
        std::array<int, 4> expected;
    } cases[] = {
        {"exactly five bytes: the rest reads 0", {0x00, 0xC3, 0x00, 0xC3, 0x31}, {0, 0, 0, 0}},
        {"seven bytes: two of four", {0x00, 0xC3, 0x00, 0xC3, 0x31, 0x05, 0x06}, {5, 6, 0, 0}},
        {"a long report: cut after nine", {0x00, 0xC3, 0x00, 0xC3, 0x31, 5, 6, 7, 8, 9, 10, 11}, {5, 6, 7, 8}},
        {"bytes above 127 stay unsigned", {0x00, 0xC3, 0x00, 0xC3, 0x31, 0xF5, 0xF6, 0xF7, 0xF8}, {245, 246, 247, 248}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device_->answer_with(c.reply);
        int v5 = -1;
        int v6 = -1;
        unsigned char v7 = 99;
        unsigned char v8 = 99;
        int ctrlId = 0;
        // With the seven-byte reply, bytes 5 and 6 give 5 and 6, and the two absent bytes give 0.
        ASSERT_TRUE(keys->GetCtrlIdInfo(0, &ctrlId, nullptr, nullptr, &v5, &v6, &v7, &v8));
        EXPECT_EQ(ctrlId, 0xC3);
        EXPECT_EQ((std::array<int, 4>{v5, v6, v7, v8}), c.expected);
    }
}

TEST_F(SpecialKeysFeatureTest, ShortRepliesFailWithTooShortAndLeaveOutputs) {
    auto k03 = device_->make<Feature1B03SpecialKeys>(kIndex);
    // A short report brings three parameter bytes: too few for a control's info.
    device_->answer_with(Bytes{0x00, 0xC3, 0x00});
    int ctrlId = -1;
    // On a short reply the call fails before writing any output, so ctrlId keeps -1.
    EXPECT_FALSE(k03->GetCtrlIdInfo(0, &ctrlId, nullptr, nullptr));
    EXPECT_EQ(thread_error().err, CommandResponseTooShort);
    EXPECT_EQ(ctrlId, -1);

    // No new answer is set, so the 1B04 call gets the same three bytes and fails the same way.
    auto k04 = device_->make<Feature1B04SpecialKeys>(kIndex);
    EXPECT_FALSE(k04->GetCtrlIdInfo(0, &ctrlId, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(thread_error().err, CommandResponseTooShort);
    EXPECT_EQ(ctrlId, -1);
}

TEST_F(SpecialKeysFeatureTest, AFailedExchangeKeepsItsError) {
    auto keys = device_->make<Feature1B03SpecialKeys>(kIndex);
    // Returning nullopt makes the exchange fail, and the feature keeps the error the exchange set.
    device_->answer_with([](const Bytes&) -> std::optional<Bytes> { return std::nullopt; });
    EXPECT_FALSE(keys->GetCount(nullptr));
    EXPECT_EQ(thread_error().err, NoResponse);
}

// ---- reporting ----

TEST_F(SpecialKeysFeatureTest, ReportingIsReadPerControl) {
    auto k03 = device_->make<Feature1B03SpecialKeys>(kIndex);
    // The reply holds the control id in bytes 0-1 and the reporting flags in byte 2.
    device_->answer_with(Bytes{0x01, 0x23, 0x01});
    unsigned char reporting = 0;
    ASSERT_TRUE(k03->GetCtrlIdReporting(0x0123, &reporting));
    EXPECT_EQ(reporting, 0x01);
    // 1B03 reads reporting with function 4 and the control id, and such reads bypass the cache.
    EXPECT_EQ(device_->sent(), (Lines{"4:0123"}));
    EXPECT_EQ(device_->cached, (std::vector<bool>{false}));

    auto k04 = device_->make<Feature1B04SpecialKeys>(kIndex);
    // 1B04 reads with function 2. The remap is big-endian in bytes 3-4, so 0x01, 0x50 gives
    // 0x0150. A reply that stops after the flags gives remap 0.
    const struct {
        const char* name;
        Bytes reply;
        unsigned char reporting;
        int remap;
    } cases[] = {
        {"long reply with a remap", {0x00, 0xC3, 0x03, 0x01, 0x50}, 0x03, 0x0150},
        {"short report: no remap bytes, remap 0", {0x00, 0xC3, 0x03}, 0x03, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device_->answer_with(c.reply);
        unsigned char got = 0;
        int remap = -1;
        ASSERT_TRUE(k04->GetCtrlIdReporting(0x00C3, &got, &remap));
        EXPECT_EQ(got, c.reporting);
        EXPECT_EQ(remap, c.remap);
    }
    EXPECT_EQ(device_->sent().back(), "2:00C3");
}

TEST_F(SpecialKeysFeatureTest, SettingReportingClaimsTheDeviceAndSendsTheRightFunction) {
    auto k03 = device_->make<Feature1B03SpecialKeys>(kIndex);
    ASSERT_TRUE(k03->SetCtrlIdReporting(0x00C3, 0x01));
    auto k04 = device_->make<Feature1B04SpecialKeys>(kIndex);
    ASSERT_TRUE(k04->SetCtrlIdReporting(0x00C3, 0x03, 0x0150));
    // 1B03 sets with function 5 (id, flags) and 1B04 with function 3 (id, flags, two remap bytes).
    // Neither is cached, and each setter tells the device once that it was configured.
    EXPECT_EQ(device_->sent(), (Lines{"5:00C301", "3:00C3030150"}));
    EXPECT_EQ(device_->cached, (std::vector<bool>{false, false}));
    EXPECT_EQ(device_->set_configured_calls, 2);
    EXPECT_EQ(device_->set_pending_calls, 0);
    EXPECT_TRUE(k04->pendingChanges().empty());
}

TEST_F(SpecialKeysFeatureTest, AChangeWhileAwayIsQueuedAndReplayedAtTheNextConnection) {
    auto keys = device_->make<Feature1B04SpecialKeys>(kIndex);
    device_->set_away(true);
    // The preset error shows that a queued change counts as success and clears the thread error.
    set_thread_error(Failure);
    ASSERT_TRUE(keys->SetCtrlIdReporting(0x00C3, 0x03, 0x0000));
    EXPECT_EQ(thread_error().err, NoError);
    EXPECT_EQ(keys->pendingChanges().size(), 1u);
    // Queuing also tells the device once that changes are pending, and nothing is sent while the
    // device is away.
    EXPECT_EQ(device_->set_pending_calls, 1);
    EXPECT_TRUE(device_->sent().empty());

    device_->set_away(false);
    // The replay sends the queued change as it was written and removes it from the queue.
    ASSERT_TRUE(keys->write_pending_changes(true));
    EXPECT_EQ(device_->sent(), (Lines{"3:00C3030000"}));
    EXPECT_TRUE(keys->pendingChanges().empty());
    // A second connection has nothing left to send.
    ASSERT_TRUE(keys->write_pending_changes(true));
    EXPECT_EQ(device_->sent().size(), 1u);
}

// A change the device refuses is dropped (the rest still go out); a device
// that leaves during the replay keeps what it was not sent.
TEST_F(SpecialKeysFeatureTest, ReplayDropsARefusedEntryAndKeepsWhatALeavingDeviceWasNotSent) {
    // Each case queues three changes while away, then replays them against an answer that either
    // refuses the second change or makes the device leave after the first.
    const struct {
        const char* name;
        bool leaves;  // right after the first entry, instead of refusing the second
        Lines sent;
        std::size_t kept;
        ErrorCode error;
    } cases[] = {
        {"refused", false, {"5:005201", "5:005301", "5:005400"}, 0, NoResponse},
        {"left", true, {"5:005201"}, 2, NotConnected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh double per case keeps sent() and the counters from carrying over from the
        // previous case.
        device_ = std::make_shared<FeatureDeviceDouble>();
        auto keys = device_->make<Feature1B03SpecialKeys>(kIndex);
        device_->set_away(true);
        ASSERT_TRUE(keys->SetCtrlIdReporting(0x0052, 0x01));
        ASSERT_TRUE(keys->SetCtrlIdReporting(0x0053, 0x01));
        ASSERT_TRUE(keys->SetCtrlIdReporting(0x0054, 0x00));
        device_->set_away(false);

        auto device = device_.get();
        // Request byte 5 matches the low byte of the control id, which tells the three entries
        // apart.
        device_->answer_with([&c, device](const Bytes& r) -> std::optional<Bytes> {
            if (c.leaves && r[5] == 0x52) device->set_away(true);
            if (!c.leaves && r[5] == 0x53) return std::nullopt;
            return Bytes{};
        });
        // Either way the replay reports failure with the error of the failed step: NoResponse for
        // the refused change, NotConnected once the device is away.
        EXPECT_FALSE(keys->write_pending_changes(true));
        EXPECT_EQ(thread_error().err, c.error);
        EXPECT_EQ(device_->sent(), c.sent);
        EXPECT_EQ(keys->pendingChanges().size(), c.kept);
        if (!c.leaves) continue;

        // The next connection sends what is left, in order.
        device_->set_away(false);
        device_->answer_with(Bytes{});
        ASSERT_TRUE(keys->write_pending_changes(false));
        // sent() keeps the earlier line, so the full list shows the two kept changes going out
        // after it, in the order they were queued.
        EXPECT_EQ(device_->sent(), (Lines{"5:005201", "5:005301", "5:005400"}));
        EXPECT_TRUE(keys->pendingChanges().empty());
    }
}

TEST_F(SpecialKeysFeatureTest, OnlyAnAbsentDeviceQueues) {
    auto keys = device_->make<Feature1B03SpecialKeys>(kIndex);
    device_->answer_with([](const Bytes&) -> std::optional<Bytes> { return std::nullopt; });
    // A device that is present but gives no answer causes a plain failure; only an absent device
    // leads to queuing.
    EXPECT_FALSE(keys->SetCtrlIdReporting(0x00C3, 0x01));
    EXPECT_EQ(thread_error().err, NoResponse);
    EXPECT_TRUE(keys->pendingChanges().empty());
    EXPECT_EQ(device_->set_pending_calls, 0);
    // The immediate setter never queues, not even while the device is away.
    device_->set_away(true);
    EXPECT_FALSE(keys->SetCtrlIdReportingNow(0x00C3, 0x01));
    EXPECT_EQ(thread_error().err, NotConnected);
    EXPECT_TRUE(keys->pendingChanges().empty());
}

// ---- notifications ----

TEST_F(SpecialKeysFeatureTest, KeyAndRawMotionNotifications) {
    auto k00 = device_->make<Feature1B00SpecialKeys>(kIndex);
    auto k03 = device_->make<Feature1B03SpecialKeys>(kIndex);
    auto k04 = device_->make<Feature1B04SpecialKeys>(kIndex);
    // The key payload is four 16-bit big-endian ids: 0x0052 reads as 82, 0x0053 as 83, then two
    // zeros. The trailing 0xEE bytes lie past the eight bytes read.
    const Bytes keys{0x00, 0x52, 0x00, 0x53, 0x00, 0x00, 0x00, 0x00, 0xEE, 0xEE};
    // 1B00 and 1B03 treat every function as a key report. 1B04 reads function 0 as keys and
    // function 1 as two signed big-endian 16-bit motion values (0xFFFE gives -2), and ignores
    // other functions. A report too short for its payload produces nothing.
    const struct {
        const char* name;
        Feature* feature;
        int function;
        Bytes params;
        Lines expected;
    } cases[] = {
        {"1B00 any function", k00.get(), 6, keys, {"keys 82 83 0 0"}},
        {"1B03 any function", k03.get(), 9, keys, {"keys 82 83 0 0"}},
        {"1B04 fn 0", k04.get(), 0, keys, {"keys 82 83 0 0"}},
        {"ids are 16-bit big-endian", k03.get(), 0, {0x01, 0x00, 0xFF, 0xFF, 0, 0, 0, 1}, {"keys 256 65535 0 1"}},
        {"1B04 fn 1: raw motion, signed", k04.get(), 1, {0xFF, 0xFE, 0x00, 0x05, 0, 0, 0, 0}, {"rawxy -2 5"}},
        {"raw motion extremes", k04.get(), 1, {0x80, 0x00, 0x7F, 0xFF, 0, 0, 0, 0}, {"rawxy -32768 32767"}},
        {"1B04 other function", k04.get(), 2, keys, {}},
        {"short report 1B00", k00.get(), 0, {0x00, 0x52, 0x00}, {}},
        {"short report 1B03", k03.get(), 0, {0x00, 0x52, 0x00}, {}},
        {"short report 1B04 keys", k04.get(), 0, {0x00, 0x52, 0x00}, {}},
        {"short report 1B04 motion", k04.get(), 1, {0xFF, 0xFE, 0x00}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder per case listens to all three features, so each expected list also shows
        // that no other feature reported.
        InputEventRecorder events;
        events.listen(k00);
        events.listen(k03);
        events.listen(k04);
        c.feature->onFeatureReport(c.function, c.params);
        EXPECT_EQ(events.lines(), c.expected);
    }
}

TEST_F(SpecialKeysFeatureTest, AnotherProgramsDiversionBecomesOnKeyDiverted) {
    auto k03 = device_->make<Feature1B03SpecialKeys>(kIndex);
    auto k04 = device_->make<Feature1B04SpecialKeys>(kIndex);
    // The software id of the other program, which comes first in each diverted line.
    constexpr unsigned kOther = 6;
    // Diverted lines read: program, control id, then for 1B04 flag bit 1, flag bit 0 and the
    // remap, and for 1B03 flag bit 0 only. 1B04 turns function 3 into this event and 1B03 function
    // 5, while the read functions 2 and 4 give nothing. For example, flags 0x02 with remap bytes
    // 0x01, 0x50 gives 1 0 336.
    const struct {
        const char* name;
        Feature* feature;
        unsigned function;
        Bytes params;
        Lines expected;
    } cases[] = {
        {"1B04 diverted with flag bit 1", k04.get(), 3, {0x00, 0xC3, 0x03, 0x00, 0x50}, {"diverted 6 195 1 1 80"}},
        {"1B04 flags 01", k04.get(), 3, {0x00, 0xC3, 0x01, 0x00, 0x50}, {"diverted 6 195 0 1 80"}},
        {"1B04 flags 02: not diverted", k04.get(), 3, {0x00, 0xC3, 0x02, 0x01, 0x50}, {"diverted 6 195 1 0 336"}},
        {"1B04 short report: remap 0", k04.get(), 3, {0x00, 0xC3, 0x01}, {"diverted 6 195 0 1 0"}},
        {"1B04 another program's read", k04.get(), 2, {0x00, 0xC3, 0x01, 0x00, 0x50}, {}},
        {"1B03 diverted", k03.get(), 5, {0x00, 0xC3, 0x01}, {"diverted 6 195 1"}},
        {"1B03 only bit 0 counts", k03.get(), 5, {0x01, 0x00, 0xFE}, {"diverted 6 256 0"}},
        {"1B03 another program's read", k03.get(), 4, {0x00, 0xC3, 0x01}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputEventRecorder events;
        events.listen(k03);
        events.listen(k04);
        // Delivers a report that carries another program's software id, kOther, instead of this
        // one's.
        c.feature->onUnexpectedResponse(c.function, kOther, c.params);
        EXPECT_EQ(events.lines(), c.expected);
    }
}

}  // namespace
}  // namespace devio::test
