// The high-resolution wheel feature against a device double: wheel info,
// the mode in its short and long forms, the ratchet switch, notifications
// and another program's mode change.

#include <gtest/gtest.h>

#include "devio/features/Feature2121HiResWheel.h"
#include "tests/support/FeatureDeviceDouble.h"
#include "tests/support/InputEventRecorder.h"

namespace devio::test {
namespace {

using Bytes = std::vector<Byte>;
using Lines = std::vector<std::string>;

class HiResWheelFeatureTest : public ::testing::Test {
protected:
    // Members are built in declaration order: the double first, then the feature at index 4 made
    // on it, then a reference through which calls resolve to the interface's overloads.
    std::shared_ptr<FeatureDeviceDouble> device_ = std::make_shared<FeatureDeviceDouble>();
    std::shared_ptr<Feature2121HiResWheel> wheel_ = device_->make<Feature2121HiResWheel>(4);
    IFeature2121HiResWheel& api_ = *wheel_;
};

TEST_F(HiResWheelFeatureTest, WheelInfoReadsTheCountAndFourCapabilityBits) {
    device_->answer_with(Bytes{0x08, 0xFA});  // bits 4-7 of byte 1 are not capabilities
    int info = 0;
    bool caps[4] = {true, true, true, true};
    ASSERT_TRUE(api_.GetWheelInfo(&info, &caps[0], &caps[1], &caps[2], &caps[3]));
    // Byte 0 gives the count 8. The capabilities are bits 0 to 3 of byte 1, and 0xFA sets bits 1
    // and 3, so they read false, true, false, true.
    EXPECT_EQ(info, 8);
    EXPECT_EQ((std::vector<bool>{caps[0], caps[1], caps[2], caps[3]}), (std::vector<bool>{false, true, false, true}));
    // sent() lists each request as "function:hex parameters". cached records for each request
    // whether it may be answered from the cache, and only GetWheelInfo may be.
    EXPECT_EQ(device_->sent(), (Lines{"0:"}));
    EXPECT_EQ(device_->cached, (std::vector<bool>{true}));
}

TEST_F(HiResWheelFeatureTest, ModeInShortAndLongForms) {
    const struct {
        const char* name;
        Bytes reply;
        bool bits[3];
        int value1;
        int value2;
    } cases[] = {
        {"bits 0 and 2", {0x05, 0x08, 0x02}, {true, false, true}, 8, 2},
        {"bits 3-7 ignored", {0xFA, 0xFF, 0x80}, {false, true, false}, 255, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device_->answer_with(c.reply);
        bool b0 = false;
        bool b1 = false;
        bool b2 = false;
        int v1 = -1;
        int v2 = -1;
        ASSERT_TRUE(api_.GetWheelMode(&b0, &b1, &b2, &v1, &v2));
        EXPECT_EQ((std::vector<bool>{b0, b1, b2}), (std::vector<bool>{c.bits[0], c.bits[1], c.bits[2]}));
        EXPECT_EQ(v1, c.value1);
        EXPECT_EQ(v2, c.value2);
        b0 = !c.bits[0];
        b1 = !c.bits[1];
        v1 = v2 = -1;
        // The four-output overload gives no bit 2. b0 and b1 start as the opposite of the
        // expectation, to prove they were written.
        ASSERT_TRUE(api_.GetWheelMode(&b0, &b1, &v1, &v2));
        EXPECT_EQ((std::vector<bool>{b0, b1}), (std::vector<bool>{c.bits[0], c.bits[1]}));
        EXPECT_EQ(v1, c.value1);
        EXPECT_EQ(v2, c.value2);
    }
    // Each of the four reads, two cases times two overloads, is a fresh uncached function 2-free
    // function 1 request.
    EXPECT_EQ(device_->sent(), (Lines{"1:", "1:", "1:", "1:"}));
    EXPECT_EQ(device_->cached, (std::vector<bool>{false, false, false, false}));
}

TEST_F(HiResWheelFeatureTest, SetModeSendsTheLayoutAndReadsTheDevicesMode) {
    device_->answer_with([](const Bytes& r) -> std::optional<Bytes> {
        // Because the double echoes the request with bit 2 forced on, the outputs show that they
        // are read from the reply.
        return Bytes{static_cast<Byte>(r[4] | 0x04), r[5], r[6]};  // this device keeps bit 2 on
    });
    bool o0 = false;
    bool o1 = true;
    bool o2 = false;
    int v1 = -1;
    int v2 = -1;
    ASSERT_TRUE(api_.SetWheelMode(true, false, 8, 0, &o0, &o1, &v1, &v2));  // short form: bit 2 sent as 0
    EXPECT_TRUE(o0);
    EXPECT_FALSE(o1);
    EXPECT_EQ(v1, 8);
    EXPECT_EQ(v2, 0);
    ASSERT_TRUE(api_.SetWheelMode(false, true, true, 0x81, 0xFF, &o0, &o1, &o2, &v1, &v2));
    EXPECT_FALSE(o0);
    EXPECT_TRUE(o1);
    EXPECT_TRUE(o2);
    EXPECT_EQ(v1, 0x81);
    EXPECT_EQ(v2, 0xFF);
    ASSERT_TRUE(api_.SetWheelMode(true, true, true, 1, 2, nullptr, nullptr, nullptr, nullptr, nullptr));
    // The parameters are a flag byte, value1 and value2. true, false gives 0x01; false, true, true
    // gives 0x06; and all three true gives 0x07.
    EXPECT_EQ(device_->sent(), (Lines{"2:010800", "2:0681FF", "2:070102"}));
    EXPECT_EQ(device_->cached, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(device_->set_configured_calls, 1);  // the feature claims the device once
}

TEST_F(HiResWheelFeatureTest, SetModeDoesNotQueueForAnAbsentDevice) {
    device_->set_away(true);
    // With the device away the call fails at once with NotConnected and queues nothing.
    EXPECT_FALSE(api_.SetWheelMode(true, false, 8, 0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(thread_error().err, NotConnected);
    EXPECT_EQ(device_->set_pending_calls, 0);
}

TEST_F(HiResWheelFeatureTest, RatchetSwitchIsBitZero) {
    for (const auto& [reply, expected] : std::vector<std::pair<Byte, bool>>{{0x01, true}, {0xFE, false}}) {
        device_->answer_with(Bytes{reply});
        bool state = !expected;
        // Only bit 0 counts, so 0xFE reads as false.
        ASSERT_TRUE(api_.GetRatchetSwitch(&state));
        EXPECT_EQ(state, expected);
    }
    EXPECT_EQ(device_->sent(), (Lines{"3:", "3:"}));
}

TEST_F(HiResWheelFeatureTest, FailedExchangesLeaveOutputsAlone) {
    device_->answer_with([](const Bytes&) -> std::optional<Bytes> { return std::nullopt; });
    int v1 = -1;
    bool state = true;
    EXPECT_FALSE(api_.GetWheelMode(nullptr, nullptr, &v1, nullptr));
    EXPECT_FALSE(api_.GetRatchetSwitch(&state));
    EXPECT_FALSE(api_.SetWheelMode(true, false, 8, 0, nullptr, nullptr, &v1, nullptr));
    // The thread error checked here is the one left by the last failed call.
    EXPECT_EQ(thread_error().err, NoResponse);
    EXPECT_EQ(v1, -1);
    EXPECT_TRUE(state);
}

TEST_F(HiResWheelFeatureTest, Notifications) {
    const struct {
        const char* name;
        int function;
        Bytes params;
        Lines expected;
    } cases[] = {
        {"movement", 0, {0x13, 0xFF, 0xF6, 0x00, 0x02}, {"wheel 1 3 -10 2"}},
        {"movement without flag, high bits ignored", 0, {0xEF, 0x7F, 0xFF, 0x80, 0x00}, {"wheel 0 15 32767 -32768"}},
        {"movement in a short report", 0, {0x13, 0xFF, 0xF6}, {}},
        {"ratchet on", 1, {0x01, 0x00, 0x00}, {"ratchet 1"}},
        {"ratchet: only bit 0", 1, {0x02, 0x00, 0x00}, {"ratchet 0"}},
        {"ratchet without params", 1, {}, {}},
        {"other function", 2, {0x01, 0x08, 0x00, 0x00, 0x00}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder per case keeps each case's lines apart.
        InputEventRecorder events;
        events.listen(wheel_);
        wheel_->onFeatureReport(c.function, c.params);
        EXPECT_EQ(events.lines(), c.expected);
    }
}

TEST_F(HiResWheelFeatureTest, AnotherProgramSettingTheModeBecomesASettingChange) {
    const struct {
        const char* name;
        unsigned function;
        Bytes params;
        Lines expected;
    } cases[] = {
        {"set mode", 2, {0x05, 0x08, 0x00}, {"mode 9 1 0 1 8 0"}},
        {"set mode, high bits ignored", 2, {0xFA, 0x00, 0xFF}, {"mode 9 0 1 0 0 255"}},
        {"another program's read", 1, {0x05, 0x08, 0x00}, {}},
        {"too short", 2, {0x05, 0x08}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputEventRecorder events;
        events.listen(wheel_);
        // The software id 9 passed here is the first number in the recorded line.
        wheel_->onUnexpectedResponse(c.function, 9, c.params);
        EXPECT_EQ(events.lines(), c.expected);
    }
}

}  // namespace
}  // namespace devio::test
