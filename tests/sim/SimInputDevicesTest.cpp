// The simulated keyboard and wheel mouse through the host interface: their
// feature tables, special keys and wheel state as any program sees them, and
// the scripted input that starts once a program has read the device type.

#include <gtest/gtest.h>

#include "sim/KeyboardModel.h"
#include "sim/ScenarioParser.h"
#include "sim/SimHost.h"
#include "sim/TavroFrame.h"
#include "sim/WheelMouseModel.h"
#include "tests/support/SimTestClient.h"

namespace {

using simtest::Bytes;
using simtest::SimTestClient;

// Parses the scenario text; on a parse failure it records the parser's error and returns a default
// Scenario, so the fixture is still built and the failure shows up in the report.
sim::Scenario scenario(const char* text) {
    auto r = sim::ScenarioParser::parse(text);
    EXPECT_TRUE(r.scenario) << r.error;
    return r.scenario.value_or(sim::Scenario{});
}

// Parameters of a reply (bytes 4 on), or one byte 0xEE followed by the error code.
Bytes params(const std::optional<Bytes>& reply) {
    // A missing reply gives an empty vector, so any comparison with expected bytes fails instead
    // of dereferencing nothing.
    if (!reply) return {};
    // Byte 2 equal to 0xFF marks an error reply, and byte 5 holds its code. The 0xEE prefix lets
    // tests compare errors and normal parameters with the same helper.
    if ((*reply)[2] == 0xFF) return {0xEE, (*reply)[5]};
    return Bytes(reply->begin() + 4, reply->end());
}

// Clamps n to the vector's size, so a short reply yields fewer bytes and fails the comparison
// rather than reading past the end.
Bytes head(const Bytes& bytes, std::size_t n) { return Bytes(bytes.begin(), bytes.begin() + std::min(n, bytes.size())); }

class SimInputDevicesTest : public ::testing::Test {
protected:
    // host_ is declared before both clients and members are built in declaration order, so
    // openVendorNode always sees a host that already exists.
    sim::SimHost host_{scenario("devices=keyboard+wheelmouse")};
    SimTestClient keyboard_{simtest::openVendorNode(host_, sim::KeyboardModel::kProductId)};
    SimTestClient mouse_{simtest::openVendorNode(host_, sim::WheelMouseModel::kProductId)};

    // A zero index means the feature is missing. The test failure is recorded, but the request is
    // still sent with index 0.
    Bytes ask(SimTestClient& client, std::uint16_t feature, std::uint8_t function, const Bytes& p, bool longReport = false) {
        const std::uint8_t index = client.featureIndex(feature);
        EXPECT_NE(index, 0) << std::hex << feature;
        return params(client.exchange(SimTestClient::request(index, function, p, longReport)));
    }
    // The notifications that arrive (feature index, function, first param bytes).
    std::vector<Bytes> notifications(SimTestClient& client, std::size_t count) {
        std::vector<Bytes> out;
        // Stops early when next() returns nothing, so a missing notification gives a shorter
        // vector and a failed comparison instead of a hang.
        while (out.size() < count) {
            auto r = client.next();
            if (!r) break;
            // Drops the first two bytes so that each entry starts at byte 2, the feature index,
            // and keeps at most 10 bytes.
            out.push_back(head(Bytes(r->begin() + 2, r->end()), 10));
        }
        return out;
    }
};

TEST_F(SimInputDevicesTest, BothAppearWithTheirFeatureTables) {
    const struct {
        const char* name;
        SimTestClient* client;
        std::vector<std::uint16_t> present;
        std::vector<std::uint16_t> absent;
    } cases[] = {
        {"keyboard", &keyboard_, {0x0003, 0x0005, 0x0020, 0x1000, 0x1B04, 0x4220}, {0x2121, 0x1B03, 0x00C2}},
        {"wheel mouse", &mouse_, {0x0003, 0x0005, 0x1B03, 0x2121}, {0x1B04, 0x4220, 0x00C2, 0x0020}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // featureIndex returns 0 for a feature the device does not list, so present features must
        // give a nonzero index and absent ones exactly 0.
        for (const auto f : c.present) EXPECT_NE(c.client->featureIndex(f), 0) << std::hex << f;
        for (const auto f : c.absent) EXPECT_EQ(c.client->featureIndex(f), 0) << std::hex << f;
    }
}

TEST_F(SimInputDevicesTest, SpecialKeysOfBothGenerationsKeepEachProgramsChanges) {
    // Function 0 reports 4 entries, so valid indexes are 0 to 3 and index 4 below is out of range.
    EXPECT_EQ(head(ask(keyboard_, 0x1B04, 0, {}), 1), Bytes{4});
    EXPECT_EQ(head(ask(keyboard_, 0x1B04, 1, {2}), 9), (Bytes{0x00, 0xC3, 0x00, 0xA9, 0x31, 3, 1, 1, 0}));
    EXPECT_EQ(head(ask(keyboard_, 0x1B04, 1, {4}), 2), (Bytes{0xEE, sim::TavroFrame::kErrOutOfRange}));
    // The write goes as a long report because it carries five parameter bytes. Function 2 then
    // reads back the same five bytes for control 0x00C3.
    EXPECT_EQ(head(ask(keyboard_, 0x1B04, 3, {0x00, 0xC3, 0x03, 0x00, 0x50}, true), 5),
              (Bytes{0x00, 0xC3, 0x03, 0x00, 0x50}));
    EXPECT_EQ(head(ask(keyboard_, 0x1B04, 2, {0x00, 0xC3}), 5), (Bytes{0x00, 0xC3, 0x03, 0x00, 0x50}));
    // 0x1234 is not a control this device has, so the read is refused with an invalid-argument
    // error.
    EXPECT_EQ(head(ask(keyboard_, 0x1B04, 2, {0x12, 0x34}), 2), (Bytes{0xEE, sim::TavroFrame::kErrInvalidArgument}));

    // 0x1B03 has no remap and its reporting functions are 4 and 5.
    EXPECT_EQ(head(ask(mouse_, 0x1B03, 0, {}), 1), Bytes{5});
    // Function 0 gave 5 entries, so index 3 is in range here.
    EXPECT_EQ(head(ask(mouse_, 0x1B03, 1, {3}), 5), (Bytes{0x00, 0x53, 0x00, 0x3C, 0x31}));
    // Function 5 sets the reporting flag to 0x01, and function 4 must return it. This is why the
    // read comes after the write.
    EXPECT_EQ(head(ask(mouse_, 0x1B03, 5, {0x00, 0x53, 0x01}), 3), (Bytes{0x00, 0x53, 0x01}));
    EXPECT_EQ(head(ask(mouse_, 0x1B03, 4, {0x00, 0x53}), 3), (Bytes{0x00, 0x53, 0x01}));
    EXPECT_EQ(head(ask(mouse_, 0x1B03, 3, {0x00, 0x53}), 2), (Bytes{0xEE, sim::TavroFrame::kErrInvalidFunction}));
}

TEST_F(SimInputDevicesTest, WheelKeepsItsModeFlagsAndValues) {
    // Both fields are checked only as raw values, as returned by function 0.
    EXPECT_EQ(head(ask(mouse_, 0x2121, 0, {}), 2), (Bytes{8, 0x0B}));
    EXPECT_EQ(head(ask(mouse_, 0x2121, 1, {}), 3), (Bytes{0x00, 8, 0}));
    // 0xFD is 11111101 in binary; only its low three bits, 101, are stored, which gives 0x05.
    EXPECT_EQ(head(ask(mouse_, 0x2121, 2, {0xFD, 16, 4}), 3), (Bytes{0x05, 16, 4}));  // bits 3-7 are not kept
    EXPECT_EQ(head(ask(mouse_, 0x2121, 1, {}), 3), (Bytes{0x05, 16, 4}));
    // Function 3 is still 0 here because no scripted input has played; after the script it reads
    // 1.
    EXPECT_EQ(head(ask(mouse_, 0x2121, 3, {}), 1), Bytes{0});
}

TEST_F(SimInputDevicesTest, ScriptedInputStartsOnceAfterTheDeviceTypeIsRead) {
    // Nothing comes by itself.
    EXPECT_FALSE(keyboard_.next(std::chrono::milliseconds(20)));

    // Indexes are looked up before the type request so that the expected notifications can name
    // their feature index.
    const std::uint8_t keys = keyboard_.featureIndex(0x1B04);
    const std::uint8_t locks = keyboard_.featureIndex(0x4220);
    const std::uint8_t battery = keyboard_.featureIndex(0x1000);
    // Reading the device type with 0x0005 function 2 is what starts this keyboard's script.
    EXPECT_EQ(head(ask(keyboard_, 0x0005, 2, {}), 1), Bytes{sim::KeyboardModel::kDeviceType});
    // All five reports must arrive in this order, and each is cut to 10 bytes by notifications().
    EXPECT_EQ(notifications(keyboard_, 5), (std::vector<Bytes>{
                                               {keys, 0x00, 0x00, 0xC3, 0, 0, 0, 0, 0, 0},
                                               {keys, 0x10, 0xFF, 0xFE, 0x00, 0x05, 0, 0, 0, 0},
                                               {keys, 0x00, 0, 0, 0, 0, 0, 0, 0, 0},
                                               {locks, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0},
                                               {battery, 0x00, 75, 50, 0, 0, 0, 0, 0, 0},
                                           }));
    // The device's state follows its script; a second type request plays nothing.
    EXPECT_EQ(head(ask(keyboard_, 0x4220, 0, {}), 1), Bytes{0x03});
    // The repeated type request must not start the script again, so the 20 ms read that follows
    // gets nothing.
    EXPECT_EQ(head(ask(keyboard_, 0x0005, 2, {}), 1), Bytes{sim::KeyboardModel::kDeviceType});
    EXPECT_FALSE(keyboard_.next(std::chrono::milliseconds(20)));

    const std::uint8_t wheel = mouse_.featureIndex(0x2121);
    const std::uint8_t buttons = mouse_.featureIndex(0x1B03);
    // Each device has its own script, and the mouse's starts only on its own type request.
    EXPECT_EQ(head(ask(mouse_, 0x0005, 2, {}), 1), Bytes{sim::WheelMouseModel::kDeviceType});
    EXPECT_EQ(notifications(mouse_, 4), (std::vector<Bytes>{
                                            {wheel, 0x00, 0x13, 0xFF, 0xF6, 0x00, 0x02, 0, 0, 0},
                                            {wheel, 0x10, 0x01, 0, 0, 0, 0, 0, 0, 0},
                                            {buttons, 0x00, 0x00, 0x53, 0, 0, 0, 0, 0, 0},
                                            {buttons, 0x00, 0, 0, 0, 0, 0, 0, 0, 0},
                                        }));
    // After the script, function 3 of 0x2121 reads 1, where it read 0 before any input.
    EXPECT_EQ(head(ask(mouse_, 0x2121, 3, {}), 1), Bytes{1});
}

TEST_F(SimInputDevicesTest, NameAndFirmwareIdentifyEachDevice) {
    const std::string name = sim::KeyboardModel::kName;
    // Function 0 gives the name's length as one byte, and function 1 with index 0 returns its
    // first chunk.
    EXPECT_EQ(head(ask(keyboard_, 0x0005, 0, {}), 1), Bytes{static_cast<std::uint8_t>(name.size())});
    const Bytes chunk = ask(keyboard_, 0x0005, 1, {0});
    // Only the first 16 bytes are compared, because one chunk holds at most that many.
    EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 16), name.substr(0, 16));
    const Bytes entity = ask(mouse_, 0x0003, 1, {0});
    EXPECT_EQ(head(entity, 4), (Bytes{0, 'I', 'N', 'P'}));
    // Index 1 is out of range, so the mouse has a single entry under 0x0003 function 1.
    EXPECT_EQ(head(ask(mouse_, 0x0003, 1, {1}), 2), (Bytes{0xEE, sim::TavroFrame::kErrOutOfRange}));
}

}  // namespace
