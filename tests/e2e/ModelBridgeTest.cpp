/*
 * Drives a ModelBridge against a FakeVirtualHidDevice. It checks that a simulated mouse model is
 * plugged with its identity and vendor descriptor, that replies leave at the length the descriptor
 * declares, and that an update re-plugs the device as bootloader and then back as application. The
 * fixture owns the fake device and the bridge. start() gives the bridge a model built from a
 * parsed scenario and waits until the fake reports a created device. Helpers write requests into
 * the fake and pop its queued inputs, stepping the bridge through runUntil meanwhile. Further
 * cases unplug in the middle of a transfer, and make the first plug fail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "devio/base/ConfigurationConstants.h"
#include "sim/ScenarioParser.h"
#include "sim/SimHost.h"
#include "sim/TestFirmwareImage.h"
#include "sim/VendorHidLayout.h"
#include "tests/e2e/FakeVirtualHidDevice.h"
#include "tests/e2e/ModelBridge.h"
#include "tests/e2e/VendorReportDescriptor.h"

namespace e2e::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = ModelBridge::Clock;

constexpr auto kDeadline = 5s;  // generous: only a broken bridge waits this long
// Goes into the low nibble of byte 3 of every request; replies are checked to carry byte 3 back
// unchanged.
constexpr std::uint8_t kSwid = 0x0A;

// Layout: report id (0x11 long, 0x10 short), 0xFF, feature index, then function in the high nibble
// with kSwid in the low one, then params. The result is padded with zeros, or cut, to 20 or 7
// bytes. Example: request(0, 0, {0x00, 0x03}, false) gives 10 FF 00 0A 00 03 00.
Bytes request(std::uint8_t index, std::uint8_t function, const Bytes& params, bool longReport) {
    Bytes r{static_cast<std::uint8_t>(longReport ? 0x11 : 0x10), 0xFF, index,
            static_cast<std::uint8_t>(function << 4 | kSwid)};
    r.insert(r.end(), params.begin(), params.end());
    r.resize(longReport ? 20 : 7, 0);
    return r;
}

// A scenario with millisecond delays; the text adds to it.
std::shared_ptr<const sim::Scenario> scenario(const std::string& extra = {}) {
    // Extra settings are appended after a comma. For example, scenario("firmware=1.6") parses
    // "dfu-delay=5,restart-delay=5,firmware=1.6".
    auto parsed = sim::ScenarioParser::parse("dfu-delay=5,restart-delay=5" + (extra.empty() ? "" : "," + extra));
    EXPECT_TRUE(parsed.scenario) << parsed.error;
    // On a parse error the EXPECT marks the test failed, but a default Scenario is still returned
    // so the caller can go on.
    return std::make_shared<const sim::Scenario>(parsed.scenario.value_or(sim::Scenario{}));
}

class ModelBridgeTest : public ::testing::Test {
protected:
    // A failed ASSERT here returns from start only; the calling test keeps running past it.
    void start(const std::shared_ptr<const sim::Scenario>& s) {
        scenario_ = s;
        bridge_.start(sim::SimHost::makeModel(sim::DeviceKind::Mouse, s));
        ASSERT_TRUE(waitFor([&] { return device_.created(); }));
    }

    // Every wait shares the same deadline from the moment of the call. Callers assert on the bool
    // that runUntil returns.
    bool waitFor(const std::function<bool()>& done) { return bridge_.runUntil(Clock::now() + kDeadline, done); }

    // Writes a request and returns the next input report (reply or notification).
    std::optional<Bytes> exchange(const Bytes& report) {
        // A refused write returns nullopt at once, without stepping the bridge.
        if (!device_.write(report)) return std::nullopt;
        return next();
    }
    std::optional<Bytes> next() {
        // Also stops when the device is destroyed, so an unplug ends the wait early instead of at
        // the deadline and yields nullopt.
        waitFor([&] { return !device_.inputs.empty() || !device_.created(); });
        if (device_.inputs.empty()) return std::nullopt;
        Bytes r = device_.inputs.front();
        device_.inputs.pop_front();
        return r;
    }
    std::uint8_t featureIndex(std::uint16_t number) {
        // Function 0 on index 0, with the feature number big-endian in two parameter bytes; 0x00D0
        // becomes params 00 D0.
        const auto r = exchange(request(0, 0, {static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)}, false));
        // No reply, a short one, or one with 0xFF in byte 2 all give 0. Otherwise byte 4 is the
        // index.
        return r && r->size() > 4 && (*r)[2] != 0xFF ? (*r)[4] : 0;
    }
    void enterDfu() {
        const std::uint8_t index = featureIndex(0x00C2);
        ASSERT_NE(index, 0);
        // No reply is read here, since EnterDFU has none. The wait then steps the bridge until it
        // reports the bootloader product id.
        ASSERT_TRUE(device_.write(request(index, 1, {1, 0, 0, 0, 'D', 'F', 'U'}, true)));
        ASSERT_TRUE(waitFor([&] { return bridge_.productId() == devio::kTargetBootloaderPid; }));
    }
    // Sends packets 1..last of the test image; the status of the last reply.
    std::optional<std::uint8_t> sendPackets(unsigned last) {
        const auto image = sim::TestFirmwareImage::bytes();
        const std::uint8_t index = featureIndex(0x00D0);
        for (unsigned k = 1; k <= last; ++k) {
            // Packet k carries image bytes (k-1)*16 up to k*16; packet 3 takes bytes 32 to 47.
            const auto at = image.begin() + static_cast<std::ptrdiff_t>((k - 1) * 16);
            // Function 4 starts the transfer, then k % 4 cycles through 2, 3, 0, 1, 2 and so on
            // for k = 2, 3, 4, 5, 6.
            const auto reply = exchange(request(index, static_cast<std::uint8_t>(k == 1 ? 4 : k % 4), Bytes(at, at + 16), true));
            if (!reply || reply->size() < 9) return std::nullopt;
            // The start packet is followed by a second input. It is consumed here so the next
            // exchange reads its own reply.
            if (k == 1 && !next()) return std::nullopt;  // the notification after the start
            // Byte 8 is the status. The loop returns early on any status other than 1, or at the
            // last packet.
            if (k == last || (*reply)[8] != 1) return (*reply)[8];
        }
        // Reached only when last is 0.
        return std::nullopt;
    }

    FakeVirtualHidDevice device_;
    std::vector<std::string> log_;
    // device_ is declared first, so the bridge is handed a constructed device. log_ collects the
    // bridge's lines for the failed-plug test.
    ModelBridge bridge_{device_, {}, [this](const std::string& line) { log_.push_back(line); }};
    std::shared_ptr<const sim::Scenario> scenario_;
};

TEST_F(ModelBridgeTest, PlugsTheModelWithItsIdentityAndVendorDescriptor) {
    start(scenario());
    ASSERT_EQ(device_.identities.size(), 1u);
    const auto& id = device_.identities[0];
    EXPECT_EQ(id.name, "R88 VANTA Gaming Mouse");
    EXPECT_EQ(id.vendorId, devio::kVendorId);
    EXPECT_EQ(id.productId, devio::kTargetApplicationPid);
    EXPECT_EQ(id.version, 0x2701);
    std::string error;
    EXPECT_EQ(device_.descriptors[0], VendorReportDescriptor::build(sim::VendorHidLayout::vendorInterface(), &error));
    EXPECT_EQ(bridge_.plugCount(), 1u);
}

struct ReplyCase {
    const char* name;
    Bytes output;
    std::size_t inputLength;  // 0: no input expected
    std::uint8_t inputId;
};

TEST_F(ModelBridgeTest, RepliesGoOutAtTheirDeclaredLength) {
    start(scenario());
    // The index-2 function-1 request is short yet gets a long reply. A 4-byte output is padded to
    // 7, while report id 0x12 and a 21-byte output get no answer.
    const ReplyCase cases[] = {
        {"short request, short reply", request(0, 0, {0x00, 0x03}, false), 7, 0x10},
        {"long request, long reply", request(0, 0, {0x00, 0x03}, true), 20, 0x11},
        {"short request, long reply (firmware entity)", request(2, 1, {0}, false), 20, 0x11},
        {"output shorter than declared is padded first", {0x10, 0xFF, 0x00, 0x0A}, 7, 0x10},
        {"undeclared report id is ignored", {0x12, 0xFF, 0x00, 0x0A, 0, 0, 0}, 0, 0},
        {"longer than declared is ignored", Bytes(21, 0x11), 0, 0},
    };
    for (const auto& c : cases) {
        // Clears inputs left over from earlier cases so they are not read as this case's reply.
        device_.inputs.clear();
        ASSERT_TRUE(device_.write(c.output)) << c.name;
        if (c.inputLength == 0) {
            // The bridge answers within the step that takes the report.
            ASSERT_TRUE(waitFor([&] { return device_.waitingOutputs() == 0; })) << c.name;
            EXPECT_TRUE(device_.inputs.empty()) << c.name;
            continue;
        }
        const auto reply = next();
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->size(), c.inputLength) << c.name;
        EXPECT_EQ(reply->front(), c.inputId) << c.name;
        EXPECT_EQ((*reply)[3], c.output[3]) << c.name << ": the reply carries the request's function and swid";
    }
}

TEST_F(ModelBridgeTest, UpdateReplugsAsBootloaderAndReturnsWithTheNewFirmware) {
    start(scenario("firmware=1.6"));
    const auto sentEnter = Clock::now();
    enterDfu();
    // The 5 ms bound comes from dfu-delay=5 in scenario().
    EXPECT_GE(Clock::now() - sentEnter, 5ms) << "the bootloader appears after the model's delay";
    ASSERT_EQ(device_.identities.size(), 2u);
    EXPECT_EQ(device_.identities[1].name, "R88 VANTA Bootloader");
    EXPECT_EQ(device_.identities[1].productId, devio::kTargetBootloaderPid);
    // The last two history entries must be the teardown and the second creation, with no reply
    // written between them.
    const std::vector<std::string> replug(device_.history.end() - 2, device_.history.end());
    EXPECT_EQ(replug, (std::vector<std::string>{"destroy", "create 2"})) << "EnterDFU has no reply";

    // Integer division, so a trailing partial packet is not sent.
    const unsigned packets = static_cast<unsigned>(sim::TestFirmwareImage::bytes().size() / 16);
    EXPECT_EQ(sendPackets(packets), 2) << "the last packet completes the image";
    const std::uint8_t dfu = featureIndex(0x00D0);
    // Function 5 on the same feature restarts into the application.
    const auto restart = exchange(request(dfu, 5, {0}, false));
    ASSERT_TRUE(restart);
    // 0xFF in byte 2 would mark an error reply.
    EXPECT_NE((*restart)[2], 0xFF) << "the restart is answered before the bootloader leaves";
    ASSERT_TRUE(waitFor([&] { return bridge_.productId() == devio::kTargetApplicationPid; }));
    EXPECT_EQ(device_.history.back(), "create 1");
    // Three plugs: application, bootloader, then application again.
    EXPECT_EQ(bridge_.plugCount(), 3u);

    // Bytes 8 and 9 match the identity version 0x2701 checked in the first test; byte 11 is the
    // image's build.
    const auto version = exchange(request(featureIndex(0x0003), 1, {0}, false));
    ASSERT_TRUE(version && version->size() == 20);
    EXPECT_EQ((*version)[8], 0x27);
    EXPECT_EQ((*version)[9], 0x01);
    EXPECT_EQ((*version)[11], 0x07) << "build 7 from the image";
}

struct UnplugCase {
    const char* name;
    const char* scenario;
    bool comesBack;
};

class ModelBridgeUnplugTest : public ModelBridgeTest, public ::testing::WithParamInterface<UnplugCase> {};

TEST_P(ModelBridgeUnplugTest, UnplugInTheMiddleOfTheTransfer) {
    start(scenario(GetParam().scenario));
    enterDfu();
    // unplug-at=40 leaves packet 40 unanswered. next() wakes on the destroy and returns nullopt.
    EXPECT_FALSE(sendPackets(40)) << "packet 40 gets no reply";
    ASSERT_EQ(device_.history.back(), "destroy");
    if (GetParam().comesBack) {
        ASSERT_TRUE(waitFor([&] { return device_.created(); }));
        EXPECT_EQ(bridge_.productId(), devio::kTargetBootloaderPid) << "the application was erased";
        // A fresh three-packet transfer still reports status 1, since the image is not yet
        // complete.
        EXPECT_EQ(sendPackets(3), 1) << "the bootloader takes a new transfer";
    } else {
        EXPECT_FALSE(device_.created());
        EXPECT_EQ(bridge_.pending(), 0u) << "nothing is left that could plug it in again";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ModelBridgeUnplugTest,
                         ::testing::Values(UnplugCase{"GoneForGood", "unplug-at=40", false},
                                           UnplugCase{"BackAsBootloader", "unplug-at=40,replug-ms=5", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModelBridgeTest, FailedPlugIsCountedAndLeavesNoDevice) {
    // start() is not used because it asserts that the device gets created.
    device_.failCreate = true;
    bridge_.start(sim::SimHost::makeModel(sim::DeviceKind::Mouse, scenario()));
    ASSERT_TRUE(waitFor([&] { return bridge_.failedPlugs() == 1; }));
    EXPECT_FALSE(bridge_.productId());
    EXPECT_EQ(bridge_.plugCount(), 0u);
    ASSERT_FALSE(log_.empty());
    EXPECT_NE(log_.back().find("failed: refused"), std::string::npos) << log_.back();
}

}  // namespace
}  // namespace e2e::test
