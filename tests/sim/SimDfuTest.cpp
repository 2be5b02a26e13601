/*
 * Drives the simulated bootloader's firmware update through SimTestClient against a SimHost. The
 * steps are entering DFU from the application, sending the image 16 bytes per packet, reading a
 * status from each reply, and restarting. transfer paces packets as the updater does, and statusOf
 * decodes the replies. Scenario keys add delays, busy answers, dropped packets, error statuses,
 * unplugs and refused restarts, and each test builds its own host.
 */
#include <gtest/gtest.h>

#include <optional>

#include "devio/base/ConfigurationConstants.h"
#include "sim/ScenarioParser.h"
#include "sim/SimHost.h"
#include "tests/support/SimTestClient.h"
#include "sim/TestFirmwareImage.h"

namespace {

using devio::HidIoStatus;
using devio::HidMonitorEventKind;
using simtest::Bytes;
using simtest::kDeadline;
using simtest::SimTestClient;

// The first test checks that the bootloader's featureIndex returns this value.
constexpr std::uint8_t kDfuIndex = 2;  // 0x00D0 in the bootloader's table

sim::Scenario scenario(const char* text) {
    auto r = sim::ScenarioParser::parse(text);
    EXPECT_TRUE(r.scenario) << r.error;
    return r.scenario.value_or(sim::Scenario{});
}

// Copied into a vector so that a test can flip a byte. transfer sends size/16 packets and the full
// transfer expects 2820, so the image holds 45120 to 45135 bytes.
Bytes image() {
    const auto b = sim::TestFirmwareImage::bytes();
    return {b.begin(), b.end()};
}

struct Status {
    unsigned packet = 0;
    std::uint8_t status = 0;
    bool notification = false;
};

// A reply that is missing, shorter than 9 bytes or has 0xFF at byte 2 gives no status. Otherwise
// bytes 6 and 7 hold the packet number, high byte first (0x00 0x05 gives 5), and byte 8 holds the
// status. A zero low half in byte 3 marks a notification.
std::optional<Status> statusOf(const std::optional<Bytes>& r) {
    if (!r || r->size() < 9 || (*r)[2] == 0xFF) return std::nullopt;
    return Status{static_cast<unsigned>((*r)[6] << 8 | (*r)[7]), (*r)[8], ((*r)[3] & 0x0F) == 0};
}

// Packet k carries image bytes (k-1)*16 up to k*16 in a long report. The first packet uses
// function 4, which the tests call DFUStart. Later packets cycle through k%4, so k = 2, 3, 4 and 5
// use functions 2, 3, 0 and 1. k must stay within size/16.
Bytes packetRequest(unsigned k, const Bytes& img) {
    const auto function = static_cast<std::uint8_t>(k == 1 ? 4 : k % 4);
    const auto offset = static_cast<std::ptrdiff_t>((k - 1) * 16);
    return SimTestClient::request(kDfuIndex, function, Bytes(img.begin() + offset, img.begin() + offset + 16), true);
}

// busy counts status-3 answers. status is 0 when a required notification did not come.
struct TransferResult {
    unsigned lastPacket = 0;
    std::uint8_t status = 0;
    unsigned busy = 0;
};

// Sends packets as the updater does: the next one after each status 1.
TransferResult transfer(SimTestClient& client, const Bytes& img) {
    TransferResult t;
    const unsigned packets = static_cast<unsigned>(img.size() / 16);
    for (unsigned k = 1; k <= packets; ++k) {
        auto s = statusOf(client.exchange(packetRequest(k, img)));
        // With no usable status the transfer ends, and lastPacket stays at the previous packet. An
        // unplug at packet 5, for example, leaves 4.
        if (!s) return t;
        t.lastPacket = k;
        t.status = s->status;
        // An accepted first packet must be followed by a notification for packet 1 with status 1.
        // Anything else ends the transfer with status 0.
        if (k == 1 && s->status == 1) {
            const auto n = statusOf(client.next());
            if (!n || !n->notification || n->packet != 1 || n->status != 1) return {k, 0, t.busy};
        }
        // Status 3 means busy. The same packet is settled by a later notification with status 1,
        // and only then is the next packet sent.
        if (s->status == 3) {
            ++t.busy;
            const auto n = statusOf(client.next());
            if (!n || !n->notification || n->packet != k || n->status != 1) return {k, 0, t.busy};
            t.status = 1;
        }
        // Any status other than 1 ends the loop: 2 after the last packet, or an error above 3.
        if (t.status != 1) return t;
    }
    return t;
}

Bytes restartRequest() { return SimTestClient::request(kDfuIndex, 5, {0}, false); }

// Skips removals, handle removals and wakes until an Arrival and returns its path. Stopped ends
// the wait with nothing instead of blocking forever.
std::optional<std::string> nextArrival(devio::IHidMonitor& monitor) {
    for (;;) {
        const auto e = monitor.wait();
        if (e.kind == HidMonitorEventKind::Arrival) return e.path;
        if (e.kind == HidMonitorEventKind::Stopped) return std::nullopt;
    }
}

// The 20-byte request carries the DFU marker, and the device leaves without answering. Removal
// names the application path, and the next arrival has another path that shows the bootloader
// product. That table holds the DFU feature at kDfuIndex and lacks 0x00C2, whose index is
// therefore 0.
TEST(SimDfu, EnterDfuLeavesWithoutReplyAndReturnsAsBootloader) {
    sim::SimHost host(scenario("pointer-node=0,dfu-delay=1"));
    auto monitor = host.createMonitor();
    ASSERT_TRUE(monitor->start().ok());
    auto app = simtest::openVendorNode(host, devio::kTargetApplicationPid);
    ASSERT_TRUE(app);
    const Bytes enter{0x11, 0xFF, 0x05, 0x1A, 1, 0, 0, 0, 'D', 'F', 'U', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(app->write(enter, kDeadline).status, HidIoStatus::Ok);
    EXPECT_EQ(app->read(64, kDeadline).status, HidIoStatus::Gone);  // no reply came first

    const auto removal = monitor->wait();
    EXPECT_EQ(removal.kind, HidMonitorEventKind::Removal);
    EXPECT_EQ(removal.path, app->path());
    const auto arrival = nextArrival(*monitor);
    ASSERT_TRUE(arrival);
    EXPECT_NE(*arrival, app->path());
    auto opened = host.open(*arrival);
    ASSERT_TRUE(opened.ok());
    const auto attrs = (*opened.value)->attributes();
    ASSERT_TRUE(attrs.ok());
    EXPECT_EQ(attrs.value->productId, devio::kTargetBootloaderPid);
    EXPECT_EQ((*opened.value)->productString().value, std::u16string(u"R88 VANTA Bootloader"));

    SimTestClient boot(*opened.value);
    EXPECT_EQ(boot.featureIndex(0x00D0), kDfuIndex);
    EXPECT_EQ(boot.featureIndex(0x00C2), 0);
}

struct FullCase {
    const char* scenario;
    unsigned busy;
};

// busy-every=700 over 2820 packets gives 2820/700, rounded down, so 4 busy answers.
const FullCase kFull[] = {
    {"pointer-node=0,start=bootloader,restart-delay=0", 0},
    {"pointer-node=0,start=bootloader,restart-delay=1,busy-every=700,busy-ms=1", 4},
};

// After status 2 and the restart ack, the application product returns and the bootloader leaves.
// Bytes 4 to 11 of firmware entity 0 then show build 0x0007 from the image, where a default
// scenario reports 0x0006.
TEST(SimDfu, FullTransferEndsInStatus2AndRestartRunsTheImagesVersion) {
    const auto img = image();
    for (const auto& c : kFull) {
        SCOPED_TRACE(c.scenario);
        sim::SimHost host(scenario(c.scenario));
        SimTestClient boot(simtest::openVendorNode(host, devio::kTargetBootloaderPid));
        const auto t = transfer(boot, img);
        EXPECT_EQ(t.lastPacket, 2820u);
        EXPECT_EQ(t.status, 2);
        EXPECT_EQ(t.busy, c.busy);

        const auto ack = boot.exchange(restartRequest());
        ASSERT_TRUE(ack);
        EXPECT_EQ(*ack, (Bytes{0x10, 0xFF, kDfuIndex, 0x5A, 0, 0, 0}));
        ASSERT_TRUE(host.waitForProduct(devio::kTargetApplicationPid, kDeadline));
        EXPECT_TRUE(host.waitForNoProduct(devio::kTargetBootloaderPid, kDeadline));

        SimTestClient app(simtest::openVendorNode(host, devio::kTargetApplicationPid));
        const auto info = app.exchange(SimTestClient::request(2, 1, {0}, false));
        ASSERT_TRUE(info);
        EXPECT_EQ(Bytes(info->begin() + 4, info->begin() + 12), (Bytes{0, 'U', '1', ' ', 0x27, 0x01, 0x00, 0x07}));
    }
}

// firmware=1.6 starts at build 0x0006. After the update, bytes 10 and 11 of entity 0 read 0x00
// 0x07, so the image's version replaced the scenario's.
TEST(SimDfu, ApplicationToBootloaderToUpdatedApplication) {
    sim::SimHost host(scenario("pointer-node=0,firmware=1.6,dfu-delay=0,restart-delay=0"));
    SimTestClient app(simtest::openVendorNode(host, devio::kTargetApplicationPid));
    ASSERT_EQ(app.handle().write({0x11, 0xFF, 0x05, 0x1A, 1, 0, 0, 0, 'D', 'F', 'U', 0, 0, 0, 0, 0, 0, 0, 0, 0}, kDeadline).status,
              HidIoStatus::Ok);
    ASSERT_TRUE(host.waitForProduct(devio::kTargetBootloaderPid, kDeadline));
    SimTestClient boot(simtest::openVendorNode(host, devio::kTargetBootloaderPid));
    EXPECT_EQ(transfer(boot, image()).status, 2);
    ASSERT_TRUE(boot.exchange(restartRequest()));
    ASSERT_TRUE(host.waitForProduct(devio::kTargetApplicationPid, kDeadline));
    SimTestClient updated(simtest::openVendorNode(host, devio::kTargetApplicationPid));
    const auto info = updated.exchange(SimTestClient::request(2, 1, {0}, false));
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)[10], 0x00);
    EXPECT_EQ((*info)[11], 0x07);
}

// Packet 3 sent straight after packet 1 fails, and so does packet 2 afterwards. Only a new
// transfer starting from packet 1 reaches status 2.
TEST(SimDfu, OutOfOrderPacketGivesAnErrorStatusAndEndsTheAttempt) {
    sim::SimHost host(scenario("pointer-node=0,start=bootloader"));
    SimTestClient boot(simtest::openVendorNode(host, devio::kTargetBootloaderPid));
    const auto img = image();
    ASSERT_EQ(statusOf(boot.exchange(packetRequest(1, img)))->status, 1);
    ASSERT_TRUE(boot.next());  // the notification after DFUStart
    const auto skipped = statusOf(boot.exchange(packetRequest(3, img)));
    ASSERT_TRUE(skipped);
    EXPECT_GT(skipped->status, 3);
    const auto after = statusOf(boot.exchange(packetRequest(2, img)));
    ASSERT_TRUE(after);
    EXPECT_GT(after->status, 3);  // a new DFUStart is needed
    EXPECT_EQ(transfer(boot, img).status, 2);
}

// Byte 1000 lies in packet 63, since 1000/16 + 1 = 63. Every packet up to 2820 is therefore
// accepted, and only the final status shows the failure. The restart then brings the bootloader
// back through a fresh arrival.
TEST(SimDfu, CorruptImageFailsVerificationAndTheBootloaderStays) {
    sim::SimHost host(scenario("pointer-node=0,start=bootloader,restart-delay=0"));
    auto monitor = host.createMonitor();
    ASSERT_TRUE(monitor->start().ok());
    SimTestClient boot(simtest::openVendorNode(host, devio::kTargetBootloaderPid));
    auto img = image();
    img[1000] ^= 0x01;
    const auto t = transfer(boot, img);
    EXPECT_EQ(t.lastPacket, 2820u);
    EXPECT_GT(t.status, 3);
    ASSERT_TRUE(boot.exchange(restartRequest()));
    const auto back = nextArrival(*monitor);
    ASSERT_TRUE(back);
    auto opened = host.open(*back);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ((*opened.value)->attributes().value->productId, devio::kTargetBootloaderPid);
}

// An all-zero start packet gets an error status, and no notification follows within 20 ms.
TEST(SimDfu, BadHeaderIsRefusedAtStart) {
    sim::SimHost host(scenario("pointer-node=0,start=bootloader"));
    SimTestClient boot(simtest::openVendorNode(host, devio::kTargetBootloaderPid));
    const auto s = statusOf(boot.exchange(SimTestClient::request(kDfuIndex, 4, Bytes(16, 0), true)));
    ASSERT_TRUE(s);
    EXPECT_GT(s->status, 3);
    EXPECT_FALSE(boot.next(std::chrono::milliseconds(20)));
    // A packet request in a short report is refused outright.
    const auto shortPacket = boot.exchange(SimTestClient::request(kDfuIndex, 2, {1, 2, 3}, false));
    ASSERT_TRUE(shortPacket);
    EXPECT_EQ((*shortPacket)[2], 0xFF);
}

// With error-packet=3 and error-times=2, the first two attempts stop at packet 3 with status 9.
// Each transfer begins again at packet 1, and the third runs through.
TEST(SimDfu, InjectedErrorStatusHitsOnlyTheConfiguredAttempts) {
    sim::SimHost host(scenario("pointer-node=0,start=bootloader,error-packet=3,error-status=9,error-times=2"));
    SimTestClient boot(simtest::openVendorNode(host, devio::kTargetBootloaderPid));
    const auto img = image();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto t = transfer(boot, img);
        EXPECT_EQ(t.lastPacket, 3u);
        EXPECT_EQ(t.status, 9);
    }
    EXPECT_EQ(transfer(boot, img).status, 2);
}

// A dropped packet gets no reply within 30 ms and is not counted. Sending packet 2 again is
// answered for packet 2 with status 1.
TEST(SimDfu, DroppedPacketGetsNoReplyAndCanBeSentAgain) {
    sim::SimHost host(scenario("pointer-node=0,start=bootloader,drop-packet=2"));
    SimTestClient boot(simtest::openVendorNode(host, devio::kTargetBootloaderPid));
    const auto img = image();
    ASSERT_EQ(statusOf(boot.exchange(packetRequest(1, img)))->status, 1);
    ASSERT_TRUE(boot.next());
    EXPECT_FALSE(boot.exchange(packetRequest(2, img), std::chrono::milliseconds(30)));
    const auto again = statusOf(boot.exchange(packetRequest(2, img)));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 1);
    EXPECT_EQ(again->packet, 2u);
}

// Packet 5 is lost to the unplug, and the old handle then reports Gone. After replug-ms=1 the
// bootloader returns at a new path.
TEST(SimDfu, UnplugAtPacketThenReplugAsBootloader) {
    sim::SimHost host(scenario("pointer-node=0,start=bootloader,unplug-at=5,replug-ms=1"));
    auto handle = simtest::openVendorNode(host, devio::kTargetBootloaderPid);
    SimTestClient boot(handle);
    const auto t = transfer(boot, image());
    EXPECT_EQ(t.lastPacket, 4u);  // packet 5 got no answer
    EXPECT_EQ(handle->read(64, kDeadline).status, HidIoStatus::Gone);
    ASSERT_TRUE(host.waitForProduct(devio::kTargetBootloaderPid, kDeadline));
    auto back = simtest::openVendorNode(host, devio::kTargetBootloaderPid);
    ASSERT_TRUE(back);
    EXPECT_NE(back->path(), handle->path());
    SimTestClient again(back);
    EXPECT_EQ(transfer(again, image()).status, 2);  // the unplug happens once
}

// The restart gets an error reply, with 0xFF at byte 2, rather than the ack seen in the full
// transfer. A ping afterwards still echoes 0x77 at byte 6.
TEST(SimDfu, RefusedRestartKeepsTheBootloader) {
    sim::SimHost host(scenario("pointer-node=0,start=bootloader,refuse-restart=1,restart-delay=0"));
    SimTestClient boot(simtest::openVendorNode(host, devio::kTargetBootloaderPid));
    EXPECT_EQ(transfer(boot, image()).status, 2);
    const auto refused = boot.exchange(restartRequest());
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, (Bytes{0x10, 0xFF, 0xFF, kDfuIndex, 0x5A, 0x05, 0x00}));
    const auto ping = boot.exchange(SimTestClient::request(0, 1, {0, 0, 0x77}, false));
    ASSERT_TRUE(ping);
    EXPECT_EQ((*ping)[6], 0x77);
}

}  // namespace
