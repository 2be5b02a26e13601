// The special-keys and wheel features through the whole library stack on
// the simulated keyboard and wheel mouse, with another program on the same
// HID node changing settings: its replies reach this library as events.

#include <gtest/gtest.h>

#include <algorithm>

#include "devio/features/IFeature0005DeviceNameType.h"
#include "devio/features/IFeature1B03SpecialKeys.h"
#include "devio/features/IFeature1B04SpecialKeys.h"
#include "devio/features/IFeature2121HiResWheel.h"
#include "sim/KeyboardModel.h"
#include "sim/ScenarioParser.h"
#include "sim/WheelMouseModel.h"
#include "tests/support/InputEventRecorder.h"
#include "tests/support/ProtocolStack.h"
#include "tests/support/SimTestClient.h"

namespace devio::test {
namespace {

using Lines = std::vector<std::string>;

// This library draws its software id from 10 to 14.
constexpr int kOtherSwid = 3;

// Both simulated devices sit on one host, so a single protocol stack enumerates the keyboard and
// the wheel mouse together.
sim::Scenario bothDevices() { return *sim::ScenarioParser::parse("devices=keyboard+wheelmouse").scenario; }

// Each test starts with the keyboard's 0x1B04 feature found and its events recorded, so later
// tests only add features to the same recorder.
class InputDevicesFeatureTest : public ::testing::Test {
protected:
    // An assertion failing here stops the test before its body when enumeration or the feature
    // lookup fails.
    void SetUp() override {
        keyboard_ = deviceOf(sim::KeyboardModel::kProductId);
        ASSERT_TRUE(keyboard_);
        keys_ = keyboard_->feature<IFeature1B04SpecialKeys>();
        ASSERT_TRUE(keys_);
        events_.listen(keys_);
    }

    // The protocol device of the simulated device with this product id.
    std::shared_ptr<Device> deviceOf(std::uint16_t productId) {
        std::shared_ptr<Device> found;
        // Devices appear only after the stack has enumerated them, so the search repeats until a
        // match turns up or eventually gives up, which leaves found null for the caller's
        // assertion.
        eventually([&] {
            for (const auto& d : stack_.manager()->devices()) {
                if (d->pid() == productId) found = std::dynamic_pointer_cast<Device>(d);
            }
            return found != nullptr;
        });
        return found;
    }

    // Another program on the device's vendor node sends one request with a
    // software id other than this library's; true when the device answered.
    bool otherProgramAsks(std::uint16_t productId, const std::shared_ptr<Device>& device, std::uint16_t feature,
                          std::uint8_t function, const simtest::Bytes& params, bool longReport) {
        // A second client on the same vendor node plays the other program; it talks to the device
        // directly, not through this library.
        simtest::SimTestClient other(simtest::openVendorNode(stack_.host(), productId));
        // The feature index comes from this library's own device, so the request addresses the
        // same feature on the device.
        simtest::Bytes request = simtest::SimTestClient::request(device->feature_by_id(feature)->featureIndex(),
                                                                 function, params, longReport);
        // Byte 3 holds the function in its high nibble and the software id in its low nibble; for
        // function 3 this gives 0x33.
        request[3] = static_cast<std::uint8_t>(function << 4 | kOtherSwid);
        // The ids must differ for the device's reply to reach this library as an event, which is
        // what the tests check for.
        EXPECT_NE(device->swid(), kOtherSwid);
        return other.exchange(request).has_value();
    }
    bool heard(const std::string& line) {
        // Polls the recorder, because the event arrives after the request has returned; false once
        // eventually gives up.
        return eventually([&] {
            const Lines all = events_.lines();
            return std::find(all.begin(), all.end(), line) != all.end();
        });
    }
    // Reading the type starts the simulated device's scripted input.
    static void readType(const std::shared_ptr<Device>& device) {
        // Only sending the request matters; the type read back is discarded.
        auto nameType = device->feature<IFeature0005DeviceNameType>();
        ASSERT_TRUE(nameType);
        int type = -1;
        ASSERT_TRUE(nameType->GetDeviceType(&type));
    }

    // Members are destroyed in reverse order, so events_ goes first, before the features it
    // listens to and before the stack.
    ProtocolStack stack_{nullptr, fast_timing(), kBusTypeHost, bothDevices()};
    std::shared_ptr<Device> keyboard_;
    std::shared_ptr<IFeature1B04SpecialKeys> keys_;
    InputEventRecorder events_;
};

TEST_F(InputDevicesFeatureTest, KeyboardControlTableAndReporting) {
    int count = 0;
    // The simulated keyboard reports four controls, so the valid indexes run from 0 to 3.
    ASSERT_TRUE(keys_->GetCount(&count));
    EXPECT_EQ(count, 4);
    int id = 0;
    int second = 0;
    unsigned char flags = 0;
    // The outputs start away from the expected values, so the comparison below proves that every
    // pointer was written.
    int v5 = -1;
    int v6 = -1;
    unsigned char v7 = 9;
    unsigned char v8 = 9;
    // Index 2 answers with 0xC3 as its id, followed by 0xA9 and flags 0x31.
    ASSERT_TRUE(keys_->GetCtrlIdInfo(2, &id, &second, &flags, &v5, &v6, &v7, &v8));
    EXPECT_EQ((std::vector<int>{id, second, flags, v5, v6, v7, v8}),
              (std::vector<int>{0xC3, 0xA9, 0x31, 3, 1, 1, 0}));
    // Index 9 lies past the four controls, so the call fails; null is passed for the other
    // outputs.
    EXPECT_FALSE(keys_->GetCtrlIdInfo(9, &id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));

    // Control 0x00C3 is set to flags 0x01 and remap 0x0052, and both values are then read back
    // from the device.
    ASSERT_TRUE(keys_->SetCtrlIdReporting(0x00C3, 0x01, 0x0052));
    unsigned char reporting = 0;
    int remap = 0;
    ASSERT_TRUE(keys_->GetCtrlIdReporting(0x00C3, &reporting, &remap));
    EXPECT_EQ(reporting, 0x01);
    EXPECT_EQ(remap, 0x0052);
}

TEST_F(InputDevicesFeatureTest, AnotherProgramsDiversionIsHeardAndKept) {
    // Function 3 with parameters 00 C3 03 00 50 sets control 0x00C3 to flags 0x03 and remap
    // 0x0050, sent under the other program's software id.
    ASSERT_TRUE(otherProgramAsks(sim::KeyboardModel::kProductId, keyboard_, 0x1B04, 3, {0x00, 0xC3, 0x03, 0x00, 0x50},
                                 true));
    // In the event line, 195 is 0xC3 and 80 is 0x50.
    EXPECT_TRUE(heard("diverted 3 195 1 1 80"));
    unsigned char reporting = 0;
    int remap = 0;
    // Reading through this library returns the other program's values, which shows the device kept
    // them.
    ASSERT_TRUE(keys_->GetCtrlIdReporting(0x00C3, &reporting, &remap));
    EXPECT_EQ(reporting, 0x03);
    EXPECT_EQ(remap, 0x50);
}

TEST_F(InputDevicesFeatureTest, KeyboardScriptArrivesAsKeyAndMotionEvents) {
    readType(keyboard_);
    // Waiting for the final release first keeps the exact comparison below from racing the script.
    ASSERT_TRUE(heard("keys 0 0 0 0"));
    // The script presses 0xC3 (195), moves by -2 and 5, then releases.
    EXPECT_EQ(events_.lines(), (Lines{"keys 195 0 0 0", "rawxy -2 5", "keys 0 0 0 0"}));
}

TEST_F(InputDevicesFeatureTest, WheelMouseModeRatchetAndAnotherProgramsMode) {
    auto mouse = deviceOf(sim::WheelMouseModel::kProductId);
    ASSERT_TRUE(mouse);
    auto wheel = mouse->feature<IFeature2121HiResWheel>();
    auto buttons = mouse->feature<IFeature1B03SpecialKeys>();
    ASSERT_TRUE(wheel);
    ASSERT_TRUE(buttons);
    // The wheel and button events go to the recorder the keyboard already uses, so all of them
    // interleave in the one list compared below.
    events_.listen(wheel);
    events_.listen(buttons);

    int info = 0;
    bool caps[4] = {};
    // The wheel reports 8, with capability flags true, true, false and true.
    ASSERT_TRUE(wheel->GetWheelInfo(&info, &caps[0], &caps[1], &caps[2], &caps[3]));
    EXPECT_EQ(info, 8);
    EXPECT_EQ((std::vector<bool>{caps[0], caps[1], caps[2], caps[3]}), (std::vector<bool>{true, true, false, true}));
    bool bit0 = false;
    bool bit1 = true;
    int value1 = 0;
    int value2 = 0;
    // The four outputs repeat the mode just set: true, false, 16 and 4.
    ASSERT_TRUE(wheel->SetWheelMode(true, false, 16, 4, &bit0, &bit1, &value1, &value2));
    EXPECT_TRUE(bit0);
    EXPECT_FALSE(bit1);
    EXPECT_EQ(value1, 16);
    EXPECT_EQ(value2, 4);

    // Function 2 in a short report with parameters 05 08 00 changes the wheel mode from the other
    // program; its event becomes the first recorded line.
    ASSERT_TRUE(otherProgramAsks(sim::WheelMouseModel::kProductId, mouse, 0x2121, 2, {0x05, 0x08, 0x00}, false));
    EXPECT_TRUE(heard("mode 3 1 0 1 8 0"));

    // The mode line is already recorded, so the script's wheel, ratchet and button lines follow
    // it.
    readType(mouse);
    ASSERT_TRUE(heard("keys 0 0 0 0"));
    EXPECT_EQ(events_.lines(), (Lines{"mode 3 1 0 1 8 0", "wheel 1 3 -10 2", "ratchet 1", "keys 83 0 0 0",
                                      "keys 0 0 0 0"}));
    bool ratchet = false;
    // The ratchet state read back agrees with the script's "ratchet 1" event.
    ASSERT_TRUE(wheel->GetRatchetSwitch(&ratchet));
    EXPECT_TRUE(ratchet);
}

}  // namespace
}  // namespace devio::test
