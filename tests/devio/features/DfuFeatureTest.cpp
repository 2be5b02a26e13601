// DFU control (0x00C0, 0x00C1, 0x00C2) and DFU transfer (0x00D0) through the
// whole stack: 0x00C2 against the simulated mouse, 0x00D0 against the
// simulated bootloader, the older control generations against a scripted
// device that serves them.

#include <gtest/gtest.h>

#include "devio/features/Feature00c0DFUControl.h"
#include "devio/features/Feature00c1DFUControl.h"
#include "devio/features/Feature00c2DFUControl.h"
#include "devio/features/Feature00d0DFU.h"
#include "devio/features/Feature1802DeviceReset.h"
#include "sim/TestFirmwareImage.h"
#include "tests/support/FeatureStack.h"

namespace devio::test {
namespace {

// Grows or cuts a frame to exactly 20 bytes, filling with zeros, which is the length the long
// (0x11) reports are compared at. An 11-byte request therefore gets nine trailing zeros.
Bytes padded(Bytes bytes) {
    bytes.resize(20, 0);
    return bytes;
}

// ---------------------------------------------------------------- 0x00C2 ----

class DfuControlOnTheMouse : public ::testing::Test {
protected:
    // The ASSERTs here end the test before its body runs if the device or the 0x00C2 interface is
    // missing. The index check makes byte 2 of recorded writes comparable with kMouseIndex00C2.
    void SetUp() override {
        device_ = stack_.device();
        ASSERT_TRUE(device_);
        control_ = device_->feature<IFeature00c2DFUControl>();
        ASSERT_TRUE(control_);
        ASSERT_EQ(std::dynamic_pointer_cast<IFeature>(control_)->featureIndex(), kMouseIndex00C2);
    }
    // model_ is declared before stack_ so that it is built first, because members are initialised
    // in declaration order and stack_ takes model_ in its initialiser.
    std::shared_ptr<OverridableModel> model_ = mouse();
    ProtocolStack stack_{model_, fast_timing()};
    std::shared_ptr<Device> device_;
    std::shared_ptr<IFeature00c2DFUControl> control_;
};

TEST_F(DfuControlOnTheMouse, EnterDfuWritesOneLongReportAndDoesNotWait) {
    // The software id goes into the low nibble of byte 3 and the function number into the high
    // nibble, so 0x10 | swid below means function 1.
    const auto swid = static_cast<Byte>(device_->swid());
    // The mouse never answers this request: a call that waited would fail.
    ASSERT_TRUE(control_->EnterDFU(1, 0));
    // EnterDFU returns without waiting, so the write may be recorded only after the call. Polling
    // first keeps the comparison from seeing an empty list.
    ASSERT_TRUE(eventually([&] { return !writes_to(stack_, kMouseIndex00C2).empty(); }));
    // The expected frame is a long report to device 0xFF at the 0x00C2 index with function 1. The
    // call's two arguments (1, 0) follow as bytes 4 and 5, then fixed bytes, and the whole is
    // padded to 20.
    EXPECT_EQ(writes_to(stack_, kMouseIndex00C2),
              (std::vector<Bytes>{padded({0x11, 0xFF, kMouseIndex00C2, static_cast<Byte>(0x10 | swid), 0x01, 0x00,
                                          0x00, 0x00, 0x44, 0x46, 0x55})}));
    // The request has its effect without a reply: the simulated mouse comes back under the
    // bootloader's product id within kWaitLimit.
    EXPECT_TRUE(stack_.host().waitForProduct(kTargetBootloaderPid, kWaitLimit)) << "the mouse restarted";
}

TEST_F(DfuControlOnTheMouse, GetDfuControlDecodesBitZeroOfByteTwo) {
    struct Case {
        Bytes reply;
        bool flag;
    } cases[] = {{{0x00, 0x00, 0x03}, true}, {{0x00, 0x00, 0x02}, false}, {{0xFF, 0xFF, 0xFE}, false}};
    for (const auto& c : cases) {
        model_->set_hook(answer(kMouseIndex00C2, 0, c.reply, false));
        // The flag starts as the opposite of the expected value, so a pass proves that
        // GetDfuControl wrote it.
        bool flag = !c.flag;
        ASSERT_TRUE(control_->GetDfuControl(&flag));
        EXPECT_EQ(flag, c.flag);
    }
    // Returning true consumes every request to the 0x00C2 index and answers it with an error.
    // Requests to other indices return false and are left to the model.
    model_->set_hook([](const Bytes& request, sim::DeviceActions& actions) {
        if (request[2] != kMouseIndex00C2) return false;
        actions.reply(sim::TavroFrame::error20(request, sim::TavroFrame::kErrNotAllowed));
        return true;
    });
    bool flag = true;
    EXPECT_FALSE(control_->GetDfuControl(&flag));
    // Unlike 0x1802 below, which passes on device_error_20 of the code, 0x00C2 reports a plain
    // Failure.
    EXPECT_EQ(thread_error().err, Failure) << "the exchange's error is replaced";
}

// -------------------------------------------------- 0x00C0, 0x00C1, 0x1802 ----

constexpr Byte kIndex00C0 = 2;
// The indices follow the order of the entries in older_controls(): 0x0001 sits at index 1, so
// 0x00C0, 0x00C1 and 0x1802 take 2, 3 and 4.
constexpr Byte kIndex00C1 = 3;
constexpr Byte kIndex1802 = 4;

std::shared_ptr<ScriptedModel> older_controls() {
    return std::make_shared<ScriptedModel>(ScriptedModel::Protocol::Tavro20, kTargetApplicationPid,
                                           std::vector<sim::FeatureEntry>{
                                               {0x0001, 0, 1}, {0x00C0, 0, 0}, {0x00C1, 0, 0}, {0x1802, 0, 0}});
}

// Collects (software id, value) pairs from 0x00C0 config reports. The mutex guards the list
// because onConfigReport is called by report delivery while the test polls seen(). The destructor
// unsubscribes so that no report reaches a destroyed log.
class ConfigReportLog : public Subscriber<IFeature00c0DFUControl::ConfigReport> {
public:
    ~ConfigReportLog() override { unsubscribe_all(); }
    void onConfigReport(unsigned swid, unsigned short value) override {
        std::lock_guard<std::mutex> guard(lock_);
        seen_.emplace_back(swid, value);
    }
    // Returns a copy taken under the lock, so callers can read it without holding the lock.
    std::vector<std::pair<unsigned, unsigned short>> seen() {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }

private:
    std::mutex lock_;
    std::vector<std::pair<unsigned, unsigned short>> seen_;
};

TEST(OlderDfuControls, RequestsAndReplies) {
    auto model = older_controls();
    ProtocolStack stack(model, fast_timing());
    auto device = stack.device();
    ASSERT_TRUE(device);
    const auto swid = static_cast<Byte>(device->swid());
    auto c0 = device->feature<IFeature00c0DFUControl>();
    auto c1 = device->feature<IFeature00c1DFUControl>();
    auto reset = device->feature<IFeature1802DeviceReset>();
    ASSERT_TRUE(c0 && c1 && reset);

    // The scripted device echoes the parameters of each request.
    ASSERT_TRUE(c0->EnterDFU());
    // The four arguments of the 0x00C1 call land in bytes 4 to 7 of a long report, as the padded
    // expectation below shows.
    ASSERT_TRUE(c1->EnterDFU(1, 2, 3, 4));
    ASSERT_TRUE(reset->forceDeviceReset());
    // back() takes the latest write to each index. 0x00C0's EnterDFU goes out as an unpadded
    // 7-byte short report with function 0.
    EXPECT_EQ(writes_to(stack, kIndex00C0).back(),
              (Bytes{0x10, 0xFF, kIndex00C0, swid, 0x44, 0x46, 0x55}));
    EXPECT_EQ(writes_to(stack, kIndex00C1).back(),
              padded({0x11, 0xFF, kIndex00C1, static_cast<Byte>(0x10 | swid), 1, 2, 3, 4, 0x44, 0x46, 0x55}));
    EXPECT_EQ(writes_to(stack, kIndex1802).back(), (Bytes{0x10, 0xFF, kIndex1802, swid, 0, 0, 0}));

    // The value comes from byte 1 of the reply, so {0x00, 0x07, 0x00} reads as 7.
    model->set_hook(answer(kIndex00C1, 0, {0x00, 0x07, 0x00}, false));
    int value = 0;
    ASSERT_TRUE(c1->GetDfuControl(&value));
    EXPECT_EQ(value, 7);

    model->set_hook([](const Bytes& request, sim::DeviceActions& actions) {
        if (request[2] != kIndex1802) return false;
        actions.reply(sim::TavroFrame::error20(request, sim::TavroFrame::kErrHardware));
        return true;
    });
    EXPECT_FALSE(reset->forceDeviceReset());
    // 0x1802 keeps the device's error code in the thread error instead of replacing it.
    EXPECT_EQ(thread_error().err, device_error_20(sim::TavroFrame::kErrHardware));
}

TEST(OlderDfuControls, EnterDfuWithoutReplyFails) {
    auto model = older_controls();
    // With unanswered_timing a request that gets no reply ends in NoResponse. The older
    // generations, unlike 0x00C2, wait for their reply.
    ProtocolStack stack(model, unanswered_timing());
    auto device = stack.device();
    ASSERT_TRUE(device);
    auto c0 = device->feature<IFeature00c0DFUControl>();
    auto c1 = device->feature<IFeature00c1DFUControl>();
    ASSERT_TRUE(c0 && c1);
    model->set_hook([](const Bytes& request, sim::DeviceActions&) {
        // Returning true without calling reply swallows the request, so the device never answers
        // either EnterDFU.
        return request[2] == kIndex00C0 || request[2] == kIndex00C1;  // swallowed
    });
    EXPECT_FALSE(c0->EnterDFU());
    EXPECT_EQ(thread_error().err, NoResponse);
    EXPECT_FALSE(c1->EnterDFU(0, 0, 0, 0));
    EXPECT_EQ(thread_error().err, NoResponse);
}

TEST(OlderDfuControls, OtherProgramsControlReplyRaisesConfigReport) {
    ProtocolStack stack(older_controls(), fast_timing());
    auto device = stack.device();
    ASSERT_TRUE(device);
    auto c0 = device->feature<IFeature00c0DFUControl>();
    ASSERT_TRUE(c0);
    ConfigReportLog log;
    ASSERT_TRUE(log.subscribe(c0, kDeliveryImmediate, "test"));
    // Picks 3 or 4, whichever is not this program's software id, so that the injected frames count
    // as another program's traffic.
    const Byte other = device->swid() == 3 ? 4 : 3;
    // The serial of the first simulated device, which the injection needs to address it.
    const std::uint32_t serial = stack.host().devices().front().serial;
    // Function 0 of another program only logs; function 1 carries its control value.
    ASSERT_TRUE(stack.host().inject(serial, sim::TavroFrame::frame(0x10, 0xFF, kIndex00C0, other, {0x55, 0x66, 0})));
    ASSERT_TRUE(stack.host().inject(
        serial, sim::TavroFrame::frame(0x10, 0xFF, kIndex00C0, static_cast<Byte>(0x10 | other), {0x12, 0x34, 0})));
    ASSERT_TRUE(eventually([&] { return !log.seen().empty(); }));
    // A single entry shows that the function 0 frame raised nothing.
    EXPECT_EQ(log.seen(), (std::vector<std::pair<unsigned, unsigned short>>{{other, 0x1234}}));
}

// ---------------------------------------------------------------- 0x00D0 ----

struct Status {
    // The packet number and the parameter bytes of one reported DFU status.
    unsigned packet;
    Bytes params;
};

// Collects DFU status reports under a lock, since reports are delivered while the test polls.
// count() is taken from a locked copy. The destructor unsubscribes before the log is destroyed.
class StatusLog : public Subscriber<IFeature00d0DFU::Report> {
public:
    ~StatusLog() override { unsubscribe_all(); }
    void onDfuStatus(unsigned packetNumber, std::vector<Byte> params) override {
        std::lock_guard<std::mutex> guard(lock_);
        seen_.push_back({packetNumber, std::move(params)});
    }
    std::vector<Status> seen() {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }
    std::size_t count() { return seen().size(); }

private:
    std::mutex lock_;
    std::vector<Status> seen_;
};

// Returns the n-th 16-byte slice of the test image, counting from 1: n = 1 gives bytes 0 to 15 and
// n = 2 gives bytes 16 to 31. n must be at least 1, and the image must hold 16 * n bytes.
Bytes image_packet(std::size_t n) {
    const auto image = sim::TestFirmwareImage::bytes();
    return Bytes(image.begin() + static_cast<std::ptrdiff_t>(16 * (n - 1)),
                 image.begin() + static_cast<std::ptrdiff_t>(16 * n));
}

class DfuTransfer : public ::testing::Test {
protected:
    // A new stack is built per test because the timing differs between tests. The device is looked
    // up under the bootloader's product id. The log subscribes before any transfer, so the start
    // notification is caught.
    void start(DeviceTiming timing) {
        stack_ = std::make_unique<ProtocolStack>(model_, timing);
        device_ = stack_->device(kTargetBootloaderPid);
        ASSERT_TRUE(device_);
        dfu_ = device_->feature<IFeature00d0DFU>();
        ASSERT_TRUE(dfu_);
        ASSERT_EQ(std::dynamic_pointer_cast<IFeature>(dfu_)->featureIndex(), kBootloaderIndex00D0);
        ASSERT_TRUE(log_.subscribe(dfu_, kDeliveryImmediate, "test"));
    }
    // DFUStart with the image's first packet; the bootloader also notifies packet 1.
    void start_transfer() {
        int status = 0;
        std::vector<Byte> reply;
        ASSERT_TRUE(dfu_->DFUStart(image_packet(1), &status, &reply));
        EXPECT_EQ(status, sim::MouseBootloaderModel::kStatusNext);
        ASSERT_EQ(reply.size(), 16u);
        // The status output equals byte 4 of the 16-byte reply, which is where DFUStart reads it
        // from.
        EXPECT_EQ(reply[4], status);
        // Exactly one report is expected: the bootloader's notification for packet 1.
        ASSERT_TRUE(eventually([&] { return log_.count() == 1; }));
        EXPECT_EQ(log_.seen()[0].packet, 1u);
    }
    std::vector<int> functions_on_the_wire() {
        std::vector<int> out;
        // The function number is the high nibble of byte 3 of each recorded write.
        for (const auto& w : writes_to(*stack_, kBootloaderIndex00D0)) out.push_back(w[3] >> 4);
        return out;
    }
    std::uint32_t serial() { return stack_->host().devices().front().serial; }

    std::shared_ptr<OverridableModel> model_ = bootloader();
    std::unique_ptr<ProtocolStack> stack_;
    std::shared_ptr<Device> device_;
    std::shared_ptr<IFeature00d0DFU> dfu_;
    StatusLog log_;
};

TEST_F(DfuTransfer, PacketNumbersAndFunctionNumbers) {
    start(fast_timing());
    start_transfer();
    // Index 1 sends image packet 2, and so on up to index 3 sending packet 4. Each reply raises a
    // status with packet number index + 1.
    for (unsigned index = 1; index <= 3; ++index) {
        ASSERT_TRUE(dfu_->DFUSendPacket(index, image_packet(index + 1)));
        const auto last = log_.seen().back();
        EXPECT_EQ(last.packet, index + 1) << "raised from the reply";
        ASSERT_EQ(last.params.size(), 16u);
        EXPECT_EQ(last.params[4], sim::MouseBootloaderModel::kStatusNext) << "packet accepted in order";
    }
    // Packet index 0 is packet 1 on the wire, with function 1.
    ASSERT_TRUE(dfu_->DFUSendPacket(0, image_packet(5)));
    EXPECT_EQ(log_.seen().back().packet, 1u);

    // DFUStart uses function 4. After that each packet's function is its wire packet number mod 4:
    // packets 2, 3, 4 and 1 give functions 2, 3, 0 and 1.
    EXPECT_EQ(functions_on_the_wire(), (std::vector<int>{4, 2, 3, 0, 1}));
    const auto wire = writes_to(*stack_, kBootloaderIndex00D0);
    // wire[3] is the write for index 3, which is packet 4. Everything after its 4-byte header is
    // that image slice, sent in a single 0x11 report.
    EXPECT_EQ(Bytes(wire[3].begin() + 4, wire[3].end()), image_packet(4)) << "one long report per packet";
    EXPECT_EQ(wire[3][0], 0x11);
    // The log prints the wire packet number as four hex digits: index 3 appears as 0x0004 and
    // index 0 as 0x0001.
    EXPECT_TRUE(OwnLogFile::contains("DFUSendPacket:Sending packet : 0x0004"));
    EXPECT_TRUE(OwnLogFile::contains("DFUSendPacket:Sending packet : 0x0001"));
}

TEST_F(DfuTransfer, NotificationsRaiseStatus) {
    start(fast_timing());
    struct Case {
        Bytes report;
        bool raised;
        unsigned packet;
    } cases[] = {
        {sim::TavroFrame::notification(0xFF, kBootloaderIndex00D0, 0, {0x00, 0x00, 0x00, 0x2A, 0x01}), true, 42},
        {sim::TavroFrame::notification(0xFF, kBootloaderIndex00D0, 3, {0x00, 0x00, 0x01, 0x02, 0x03}), true, 0x0102},
        // A short report has no status byte.
        {sim::TavroFrame::frame(0x10, 0xFF, kBootloaderIndex00D0, 0x00, {0x00, 0x00, 0x07}), false, 0},
    };
    // Each marker notification carries packet 0xEE00 | marker, so case 1 waits for 0xEE01 and case
    // 2 for 0xEE02. Because reports are handled in order, that value can only appear after the
    // case's own report.
    Byte marker = 0;
    for (const auto& c : cases) {
        const std::size_t before = log_.count();
        ASSERT_TRUE(stack_->host().inject(serial(), c.report));
        // A marker of its own after each case: everything before it has been handled.
        ++marker;
        ASSERT_TRUE(stack_->host().inject(
            serial(), sim::TavroFrame::notification(0xFF, kBootloaderIndex00D0, 0, {0, 0, 0xEE, marker, 0})));
        const unsigned markerPacket = 0xEE00u | marker;
        ASSERT_TRUE(eventually([&] { return !log_.seen().empty() && log_.seen().back().packet == markerPacket; }));
        const auto seen = log_.seen();
        // A raised case adds two entries (its own and the marker's); one that is not raised adds
        // only the marker's.
        ASSERT_EQ(seen.size(), before + (c.raised ? 2 : 1));
        if (!c.raised) continue;
        EXPECT_EQ(seen[before].packet, c.packet);
        // The reported parameters are every byte after the 4-byte header of the injected report.
        EXPECT_EQ(seen[before].params, Bytes(c.report.begin() + 4, c.report.end()));
    }
}

TEST_F(DfuTransfer, TimedOutPacketReturnsFalseAndRaisesNothing) {
    start(unanswered_timing());
    start_transfer();
    model_->set_hook([](const Bytes& request, sim::DeviceActions&) {
        // Index 1 is wire packet 2 and goes out with function 2. Only that request is swallowed,
        // so the start exchange still succeeded.
        return request[2] == kBootloaderIndex00D0 && (request[3] >> 4) == 2;  // packet 2 is lost
    });
    EXPECT_FALSE(dfu_->DFUSendPacket(1, image_packet(2)));
    EXPECT_EQ(thread_error().err, NoResponse);
    // A failed exchange raises no status.
    EXPECT_EQ(log_.count(), 1u) << "only the start notification";
}

TEST_F(DfuTransfer, ReplyWithoutStatusByteIsTooShort) {
    start(fast_timing());
    model_->set_hook([](const Bytes& request, sim::DeviceActions& actions) {
        if (request[2] != kBootloaderIndex00D0) return false;
        // The reply has three parameter bytes, so byte 4, the status byte, is missing.
        actions.reply(sim::TavroFrame::frame(0x10, request[1], request[2], request[3], {0, 0, 1}));
        return true;
    });
    int status = -1;
    // A null reply pointer is accepted. On failure the status output keeps its -1.
    EXPECT_FALSE(dfu_->DFUStart(image_packet(1), &status, nullptr));
    EXPECT_EQ(thread_error().err, CommandResponseTooShort);
    EXPECT_EQ(status, -1);
    EXPECT_FALSE(dfu_->DFUSendPacket(1, image_packet(2)));
    EXPECT_EQ(thread_error().err, CommandResponseTooShort);
    // Neither too-short reply raises a status.
    EXPECT_EQ(log_.count(), 0u);
}

TEST_F(DfuTransfer, RestartSendsFunctionFive) {
    start(fast_timing());
    // Answered without leaving: whether a reply outruns the restart is the device's business.
    model_->set_hook(answer(kBootloaderIndex00D0, 5, {}, false));
    ASSERT_TRUE(dfu_->DFURestart(0));
    const auto swid = static_cast<Byte>(device_->swid());
    EXPECT_EQ(writes_to(*stack_, kBootloaderIndex00D0).back(),
              (Bytes{0x10, 0xFF, kBootloaderIndex00D0, static_cast<Byte>(0x50 | swid), 0, 0, 0}));
}

}  // namespace
}  // namespace devio::test
