/*
 * Exercises SimHost as a HID host: node layout, byte-exact answers from the simulated application,
 * state that is written and read back, and scenario-injected faults. It also covers blocked reads
 * ended by stop, close and unplug, delayed replies, the device monitor, the traffic recorder and
 * lock scopes. Requests go out through a handle's write, and replies come back on reads of that
 * node, delayed by any latency. Each test builds its own host, so faults and recorded traffic do
 * not carry over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "devio/base/ConfigurationConstants.h"
#include "devio/platform/HidText.h"
#include "sim/ScenarioParser.h"
#include "sim/SimHost.h"
#include "tests/support/SimTestClient.h"

namespace {

using devio::HidIoStatus;
using devio::HidMonitorEventKind;
using simtest::Bytes;
using simtest::kDeadline;
using simtest::SimTestClient;

// A scenario that fails to parse is reported, and the default Scenario is used so the test can go
// on.
sim::Scenario scenario(const char* text) {
    auto r = sim::ScenarioParser::parse(text);
    EXPECT_TRUE(r.scenario) << r.error;
    return r.scenario.value_or(sim::Scenario{});
}

// Capabilities are read once at open and kept together with the node's path and handle.
struct Node {
    std::string path;
    std::shared_ptr<devio::IHidHandle> handle;
    devio::HidCapsResult caps;
};

// A failed open is reported and skipped, so the result can be shorter than the enumeration. Tests
// therefore assert its size.
std::vector<Node> openAll(sim::SimHost& host) {
    std::vector<Node> out;
    for (const auto& n : host.enumerate().nodes) {
        auto h = host.open(n.path);
        EXPECT_TRUE(h.ok()) << n.path;
        if (!h.ok()) continue;
        out.push_back({n.path, *h.value, (*h.value)->capabilities()});
    }
    return out;
}

// Goes from path to instance to parent. A path without an instance, or an instance without a
// parent, gives an empty string, so parents compare as plain strings.
std::string parentOf(sim::SimHost& host, const std::string& path) {
    const auto instance = host.instanceFromPath(path);
    if (!instance.ok()) return {};
    return host.parentInstance(*instance.value).value.value_or("");
}

// The default host shows two nodes of one product. The vendor node has two collections, and the
// pointer node has a single collection on usage page 0x0001. Paths come back in lower case.
TEST(SimHost, InterfaceLayoutPresentsPointerAndVendorNodes) {
    sim::SimHost host;
    const auto nodes = openAll(host);
    ASSERT_EQ(nodes.size(), 2u);
    const auto vendor = std::find_if(nodes.begin(), nodes.end(), [](const Node& n) {
        return n.caps.ok() && n.caps.collections.size() == 2;
    });
    const auto pointer = std::find_if(nodes.begin(), nodes.end(), [](const Node& n) {
        return n.caps.ok() && n.caps.collections.size() == 1 && n.caps.collections[0].usagePage == 0x0001;
    });
    ASSERT_NE(vendor, nodes.end());
    ASSERT_NE(pointer, nodes.end());

    for (const auto& n : nodes) {
        EXPECT_EQ(n.path, devio::hidtext::lowerCase(n.path));
        const auto a = n.handle->attributes();
        ASSERT_TRUE(a.ok());
        EXPECT_EQ(a.value->vendorId, devio::kVendorId);
        EXPECT_EQ(a.value->productId, devio::kTargetApplicationPid);
        EXPECT_EQ(a.value->version, 0x2701);
        EXPECT_EQ(n.handle->productString().value, std::u16string(u"R88 VANTA Gaming Mouse"));
    }

    struct Expected { std::uint16_t usage; std::uint8_t reportId; std::uint16_t length; };
    // Each output reportCount is one less than the report length, because the report id takes the
    // first byte: 7 gives 6 and 20 gives 19.
    const Expected expected[] = {{0x0001, 0x10, 7}, {0x0002, 0x11, 20}};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& c = vendor->caps.collections[i];
        EXPECT_EQ(c.usagePage, 0xFF00);
        EXPECT_EQ(c.usage, expected[i].usage);
        EXPECT_EQ(c.inputReportLength, expected[i].length);
        EXPECT_EQ(c.outputReportLength, expected[i].length);
        EXPECT_EQ(c.numberInputValueCaps + c.numberInputButtonCaps, 1);
        EXPECT_EQ(c.numberOutputValueCaps + c.numberOutputButtonCaps, 1);
        ASSERT_EQ(c.outputValueCaps.size(), 1u);
        EXPECT_EQ(c.outputValueCaps[0].reportId, expected[i].reportId);
        EXPECT_EQ(c.outputValueCaps[0].reportCount, expected[i].length - 1);
        EXPECT_TRUE(c.outputButtonCaps.empty());
    }

    // Both interfaces belong to one device, but not to one interface.
    const auto vendorParent = parentOf(host, vendor->path);
    const auto pointerParent = parentOf(host, pointer->path);
    ASSERT_FALSE(vendorParent.empty());
    EXPECT_NE(vendorParent, pointerParent);
    EXPECT_EQ(host.parentInstance(vendorParent).value, host.parentInstance(pointerParent).value);
    // A path the host never listed has no instance.
    EXPECT_FALSE(host.instanceFromPath("sim#hid#nothing#0").ok());
    // Paths compare without regard to the caller's letter case.
    std::string upper = vendor->path;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_TRUE(host.open(upper).ok());
}

// layout=pieces gives each vendor collection a node of its own. Sorting by usage puts the 7-byte
// piece (usage 0x0001) first, and both pieces report the same parent.
TEST(SimHost, CollectionPiecesShareTheirParentAndCarryTheirOwnReports) {
    sim::SimHost host(scenario("layout=pieces,pointer-node=0"));
    auto nodes = openAll(host);
    ASSERT_EQ(nodes.size(), 2u);
    std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) {
        return a.caps.collections[0].usage < b.caps.collections[0].usage;
    });
    Node& shortPiece = nodes[0];
    Node& longPiece = nodes[1];
    ASSERT_EQ(shortPiece.caps.collections.size(), 1u);
    ASSERT_EQ(longPiece.caps.collections.size(), 1u);
    EXPECT_EQ(shortPiece.caps.collections[0].usage, 0x0001);
    EXPECT_EQ(longPiece.caps.collections[0].usage, 0x0002);
    EXPECT_NE(shortPiece.path, longPiece.path);
    EXPECT_NE(parentOf(host, shortPiece.path), "");
    EXPECT_EQ(parentOf(host, shortPiece.path), parentOf(host, longPiece.path));

    // A report id the piece does not carry is refused.
    EXPECT_EQ(longPiece.handle->write(SimTestClient::request(0, 0, {0, 3}, false), kDeadline).status,
              HidIoStatus::Error);
    // A short request's short reply arrives on the short piece only; a long
    // reply (firmware entity) on the long piece.
    ASSERT_EQ(shortPiece.handle->write(SimTestClient::request(0, 0, {0, 3}, false), kDeadline).status, HidIoStatus::Ok);
    auto reply = shortPiece.handle->read(64, kDeadline);
    ASSERT_EQ(reply.status, HidIoStatus::Ok);
    EXPECT_EQ(reply.data, (Bytes{0x10, 0xFF, 0x00, 0x0A, 0x02, 0x00, 0x01}));
    ASSERT_EQ(shortPiece.handle->write(SimTestClient::request(2, 1, {0}, false), kDeadline).status, HidIoStatus::Ok);
    reply = longPiece.handle->read(64, kDeadline);
    ASSERT_EQ(reply.status, HidIoStatus::Ok);
    EXPECT_EQ(reply.data.size(), 20u);
    EXPECT_EQ(reply.data[0], 0x11);
    // The timeout shows that no copy of the long reply reached the short piece.
    EXPECT_EQ(shortPiece.handle->read(64, std::chrono::milliseconds(0)).status, HidIoStatus::Timeout);
}

struct ExchangeCase {
    const char* name;
    Bytes request;
    Bytes reply;
};

// Normal replies keep bytes 1 to 3 of the request, though some answers come back as 20-byte 0x11
// reports after a 7-byte 0x10 request. An error reply puts 0xFF at byte 2, shifts the request's
// bytes 2 and 3 one place right, and puts a code at byte 5: 0x06, 0x07, 0x03 and 0x02 in the error
// cases.
const ExchangeCase kExchanges[] = {
    {"GetFeature 0x0003", {0x10, 0xFF, 0x00, 0x0A, 0x00, 0x03, 0x00}, {0x10, 0xFF, 0x00, 0x0A, 0x02, 0x00, 0x01}},
    {"GetFeature 0x00C2", {0x10, 0xFF, 0x00, 0x0A, 0x00, 0xC2, 0x00}, {0x10, 0xFF, 0x00, 0x0A, 0x05, 0x00, 0x00}},
    {"GetFeature absent", {0x10, 0xFF, 0x00, 0x0A, 0x1B, 0x04, 0x00}, {0x10, 0xFF, 0x00, 0x0A, 0x00, 0x00, 0x00}},
    {"GetProtocolVersion echoes the ping", {0x10, 0xFF, 0x00, 0x1A, 0x00, 0x00, 0x5A}, {0x10, 0xFF, 0x00, 0x1A, 0x04, 0x00, 0x5A}},
    {"GetCount", {0x10, 0xFF, 0x01, 0x0A, 0, 0, 0}, {0x10, 0xFF, 0x01, 0x0A, 0x07, 0x00, 0x00}},
    {"GetFeatureID 7",
     {0x10, 0xFF, 0x01, 0x1A, 0x07, 0, 0},
     {0x11, 0xFF, 0x01, 0x1A, 0x81, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"firmware entity 0",
     {0x10, 0xFF, 0x02, 0x1A, 0x00, 0, 0},
     {0x11, 0xFF, 0x02, 0x1A, 0x00, 'U', '1', ' ', 0x27, 0x01, 0x00, 0x06, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"firmware entity 1",
     {0x10, 0xFF, 0x02, 0x1A, 0x01, 0, 0},
     {0x11, 0xFF, 0x02, 0x1A, 0x01, 'B', 'O', 'T', 0x01, 0x02, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"LED entry 1", {0x10, 0xFF, 0x06, 0x4A, 0x00, 0x01, 0}, {0x11, 0xFF, 0x06, 0x4A, 0x00, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"bad feature index", {0x10, 0xFF, 0x20, 0x0A, 0, 0, 0}, {0x10, 0xFF, 0xFF, 0x20, 0x0A, 0x06, 0x00}},
    {"unknown root function", {0x10, 0xFF, 0x00, 0x5A, 0, 0, 0}, {0x10, 0xFF, 0xFF, 0x00, 0x5A, 0x07, 0x00}},
    {"firmware entity out of range", {0x10, 0xFF, 0x02, 0x1A, 0x02, 0, 0}, {0x10, 0xFF, 0xFF, 0x02, 0x1A, 0x03, 0x00}},
    {"EnterDFU without the marker", {0x11, 0xFF, 0x05, 0x1A, 1, 0, 0, 0, 'D', 'F', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {0x10, 0xFF, 0xFF, 0x05, 0x1A, 0x02, 0x00}},
};

// Cases run in order on one client, and a missing reply stops the test at that case.
TEST(SimHost, ApplicationModeAnswersRequestsByteForByte) {
    sim::SimHost host;
    SimTestClient client(simtest::openVendorNode(host, devio::kTargetApplicationPid));
    for (const auto& c : kExchanges) {
        SCOPED_TRACE(c.name);
        const auto reply = client.exchange(c.request);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(*reply, c.reply);
    }
}

TEST(SimHost, StateChangesAreReadBack) {
    sim::SimHost host;
    SimTestClient client(simtest::openVendorNode(host, devio::kTargetApplicationPid));
    // Cookie (0x0020 at index 4), LED entry 1 (0x8070 at 6), device name (0x0005 at 3).
    ASSERT_TRUE(client.exchange(SimTestClient::request(4, 1, {0xBE, 0xEF}, false)));
    // Function 1 stored 0xBE 0xEF, and function 0 reads them back starting at byte 4.
    EXPECT_EQ(client.exchange(SimTestClient::request(4, 0, {}, false))->at(4), 0xBE);
    ASSERT_TRUE(client.exchange(SimTestClient::request(6, 5, {0, 1, 2, 0, 0}, true)));
    // The value 2, written through the long request, reads back at byte 6.
    EXPECT_EQ(client.exchange(SimTestClient::request(6, 4, {0, 1}, false))->at(6), 2);
    const auto length = client.exchange(SimTestClient::request(3, 0, {}, false));
    ASSERT_TRUE(length);
    std::string name;
    // Byte 4 of the first reply holds the name length. Chunks are fetched 16 bytes apart and
    // appended from byte 4 of each reply. For the 22-character name the offsets are 0 and 16, the
    // loop stops at 32, and the resize drops the padding past 22.
    for (std::uint8_t offset = 0; offset < length->at(4); offset = static_cast<std::uint8_t>(offset + 16)) {
        const auto chunk = client.exchange(SimTestClient::request(3, 1, {offset}, false));
        ASSERT_TRUE(chunk);
        name.append(chunk->begin() + 4, chunk->end());
    }
    name.resize(length->at(4));
    EXPECT_EQ(name, "R88 VANTA Gaming Mouse");
}

// GetFeature 0x0003 answers index 2 in kExchanges, so error-feature=0003 makes the index-2 request
// fail with code 9 at byte 5. Dropping 0x0005, at index 3 by default, moves 0x8070 from 6 down to
// 5. Absent features give index 0.
TEST(SimHost, InjectedErrorsAndMissingFeatures) {
    sim::SimHost host(scenario("error-feature=0003,error-code=9,missing=8100+0005"));
    SimTestClient client(simtest::openVendorNode(host, devio::kTargetApplicationPid));
    EXPECT_EQ(client.featureIndex(0x8100), 0);
    EXPECT_EQ(client.featureIndex(0x0005), 0);
    EXPECT_EQ(client.featureIndex(0x8070), 5);  // later features moved up
    const auto reply = client.exchange(SimTestClient::request(2, 1, {0}, false));
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (Bytes{0x10, 0xFF, 0xFF, 0x02, 0x1A, 0x09, 0x00}));
}

// stopRead ends the read blocked in the other thread with Stopped. After resetStop, the ping
// written meanwhile is read back with 0x33 at byte 6.
TEST(SimHost, ReadEndsOnStopSignal) {
    sim::SimHost host;
    auto handle = simtest::openVendorNode(host, devio::kTargetApplicationPid);
    ASSERT_TRUE(handle);
    auto reader = std::async(std::launch::async, [&] { return handle->read(64); });
    handle->stopRead();
    ASSERT_EQ(reader.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(reader.get().status, HidIoStatus::Stopped);
    // The signal stays raised until reset, even with a report waiting.
    ASSERT_EQ(handle->write(SimTestClient::request(0, 1, {0, 0, 0x33}, false), kDeadline).status, HidIoStatus::Ok);
    EXPECT_EQ(handle->read(64, std::chrono::milliseconds(0)).status, HidIoStatus::Stopped);
    handle->resetStop();
    const auto r = handle->read(64, kDeadline);
    ASSERT_EQ(r.status, HidIoStatus::Ok);
    EXPECT_EQ(r.data[6], 0x33);
}

// Unplugging the only device ends the blocked read with Gone. The handle then refuses writes with
// Gone and fails attributes and capabilities, the host lists nothing, and the old path cannot be
// opened.
TEST(SimHost, UnplugEndsReadsAndRefusesLaterIo) {
    sim::SimHost host;
    auto handle = simtest::openVendorNode(host, devio::kTargetApplicationPid);
    ASSERT_TRUE(handle);
    auto reader = std::async(std::launch::async, [&] { return handle->read(64); });
    ASSERT_TRUE(host.unplug(host.devices().at(0).serial));
    ASSERT_EQ(reader.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(reader.get().status, HidIoStatus::Gone);
    EXPECT_EQ(handle->write(SimTestClient::request(0, 0, {0, 3}, false), kDeadline).status, HidIoStatus::Gone);
    EXPECT_FALSE(handle->attributes().ok());
    EXPECT_FALSE(handle->capabilities().ok());
    EXPECT_TRUE(host.enumerate().nodes.empty());
    EXPECT_FALSE(host.open(handle->path()).ok());
}

// close wakes the blocked reader with Closed, and later writes report Closed rather than Gone.
TEST(SimHost, CloseEndsABlockedReadAndLaterIo) {
    sim::SimHost host;
    auto handle = simtest::openVendorNode(host, devio::kTargetApplicationPid);
    ASSERT_TRUE(handle);
    auto reader = std::async(std::launch::async, [&] { return handle->read(64); });
    handle->close();
    ASSERT_EQ(reader.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(reader.get().status, HidIoStatus::Closed);
    EXPECT_FALSE(handle->isOpen());
    EXPECT_EQ(handle->write(SimTestClient::request(0, 0, {0, 3}, false), kDeadline).status, HidIoStatus::Closed);
    handle->close();  // again: harmless
}

struct WriteCase {
    const char* scenario;
    Bytes report;
    HidIoStatus status;
};

// A 5-byte 0x10 report is accepted. An empty report fails, as do 21 bytes, one more than the
// 20-byte vendor report, and the unknown id 0x12. write-fault turns a well-formed write into Error
// or Timeout.
const WriteCase kWrites[] = {
    {"", {0x10, 0xFF, 0x00, 0x0A, 0x00}, HidIoStatus::Ok},  // padded by the host
    {"", {}, HidIoStatus::Error},
    {"", Bytes(21, 0x11), HidIoStatus::Error},
    {"", {0x12, 0xFF, 0x00, 0x0A, 0, 0, 0}, HidIoStatus::Error},
    {"write-fault=error", {0x10, 0xFF, 0x00, 0x0A, 0, 0, 0}, HidIoStatus::Error},
    {"write-fault=timeout", {0x10, 0xFF, 0x00, 0x0A, 0, 0, 0}, HidIoStatus::Timeout},
};

// A new host per case keeps each write fault within its own case.
TEST(SimHost, WriteOutcomes) {
    for (const auto& c : kWrites) {
        SCOPED_TRACE(c.scenario);
        sim::SimHost host(scenario(c.scenario));
        auto handle = simtest::openVendorNode(host, devio::kTargetApplicationPid);
        ASSERT_TRUE(handle);
        EXPECT_EQ(handle->write(c.report, std::chrono::milliseconds(20)).status, c.status);
    }
}

// enumerate-error=13 makes enumeration fail with 13 and list nothing. open-error=5 leaves
// enumeration working while the open fails with 5.
TEST(SimHost, HostCallFaults) {
    sim::SimHost failingList(scenario("enumerate-error=13"));
    const auto e = failingList.enumerate();
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.error, 13u);
    EXPECT_TRUE(e.nodes.empty());

    sim::SimHost failingOpen(scenario("open-error=5"));
    const auto nodes = failingOpen.enumerate().nodes;
    ASSERT_FALSE(nodes.empty());
    const auto opened = failingOpen.open(nodes[0].path);
    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(opened.error, 5u);
}

// plug-delay=600000 keeps the device away for ten minutes, far past this check. With plug-delay=5
// the product appears within kDeadline, and latency=20 makes an exchange take at least 20 ms.
TEST(SimHost, PlugDelayAndLatencyHoldBackTheDevice) {
    {
        sim::SimHost host(scenario("plug-delay=600000"));
        EXPECT_TRUE(host.enumerate().nodes.empty());
    }
    sim::SimHost host(scenario("plug-delay=5,latency=20"));
    ASSERT_TRUE(host.waitForProduct(devio::kTargetApplicationPid, kDeadline));
    SimTestClient client(simtest::openVendorNode(host, devio::kTargetApplicationPid));
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.exchange(SimTestClient::request(0, 0, {0, 3}, false)));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(20));
}

// With a latency, a waiting reader delivers its device's reports itself when
// they are due; a reader that stops waiting early must not strand them.
TEST(SimHost, DelayedRepliesReachTheReaderHoweverItsFirstWaitEnds) {
    // Sets how the first read of the reply ends, or that no read waits before the reply is due.
    enum class FirstWait { TimesOut, Stopped, Closed, NoneWaiting };
    struct Case {
        const char* name;
        FirstWait first;
        HidIoStatus firstStatus;
    };
    const Case cases[] = {
        {"read times out before the reply", FirstWait::TimesOut, HidIoStatus::Timeout},
        {"read stopped before the reply", FirstWait::Stopped, HidIoStatus::Stopped},
        {"other handle closed while waiting", FirstWait::Closed, HidIoStatus::Closed},
        {"nobody reads until the reply is due", FirstWait::NoneWaiting, HidIoStatus::Ok},
    };
    constexpr auto kLatency = std::chrono::milliseconds(30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses a fresh host with 30 ms latency and two handles on one node. The second
        // handle lets the Closed case end a waiting read without closing the handle that expects
        // the reply.
        sim::SimHost host(scenario("pointer-node=0,latency=30"));
        auto handle = simtest::openVendorNode(host, devio::kTargetApplicationPid);
        auto other = simtest::openVendorNode(host, devio::kTargetApplicationPid);
        ASSERT_TRUE(handle && other);
        const auto sent = std::chrono::steady_clock::now();
        // The reply echoes 0x44 at byte 6.
        ASSERT_EQ(handle->write(SimTestClient::request(0, 1, {0, 0, 0x44}, false), kDeadline).status, HidIoStatus::Ok);
        switch (c.first) {
        // A 1 ms wait ends well before the 30 ms reply is due.
        case FirstWait::TimesOut:
            EXPECT_EQ(handle->read(64, std::chrono::milliseconds(1)).status, c.firstStatus);
            break;
        case FirstWait::Stopped: {
            auto early = std::async(std::launch::async, [&] { return handle->read(64); });
            handle->stopRead();
            ASSERT_EQ(early.wait_for(kDeadline), std::future_status::ready);
            EXPECT_EQ(early.get().status, c.firstStatus);
            handle->resetStop();
            break;
        }
        // Closing the other handle ends only its own read, and the reply for handle must still
        // arrive.
        case FirstWait::Closed: {
            auto early = std::async(std::launch::async, [&] { return other->read(64); });
            other->close();
            ASSERT_EQ(early.wait_for(kDeadline), std::future_status::ready);
            EXPECT_EQ(early.get().status, c.firstStatus);
            break;
        }
        case FirstWait::NoneWaiting: break;
        }
        if (c.first == FirstWait::NoneWaiting) {
            // The worker alone delivers it: the request and its reply are both on record.
            const auto giveUp = std::chrono::steady_clock::now() + kDeadline;
            // Polls every 1 ms until two entries are recorded or kDeadline passes.
            while (host.recorder().entries().size() < 2 && std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_EQ(host.recorder().entries().size(), 2u);
        }
        // However the first wait ended, the reply is read here with 0x44, and no earlier than 30
        // ms after the write.
        const auto r = handle->read(64, kDeadline);
        ASSERT_EQ(r.status, HidIoStatus::Ok);
        EXPECT_EQ(r.data[6], 0x44);
        EXPECT_GE(std::chrono::steady_clock::now() - sent, kLatency);
    }
}

// Both handles of the node wait when the delayed reply comes due, and each read returns it, not
// only the writer's.
TEST(SimHost, DelayedReplyReachesEveryHandleOfItsNode) {
    sim::SimHost host(scenario("pointer-node=0,latency=20"));
    auto writer = simtest::openVendorNode(host, devio::kTargetApplicationPid);
    auto listener = simtest::openVendorNode(host, devio::kTargetApplicationPid);
    ASSERT_TRUE(writer && listener);
    auto listening = std::async(std::launch::async, [&] { return listener->read(64, kDeadline); });
    auto reading = std::async(std::launch::async, [&] { return writer->read(64, kDeadline); });
    ASSERT_EQ(writer->write(SimTestClient::request(0, 1, {0, 0, 0x55}, false), kDeadline).status, HidIoStatus::Ok);
    for (auto* f : {&listening, &reading}) {
        ASSERT_EQ(f->wait_for(kDeadline), std::future_status::ready);
        const auto r = f->get();
        ASSERT_EQ(r.status, HidIoStatus::Ok);
        EXPECT_EQ(r.data[6], 0x55);
    }
}

// A 600000 ms latency keeps the reply from coming due during the test, so only the unplug can end
// the read, with Gone.
TEST(SimHost, UnplugEndsAReadWaitingForADelayedReply) {
    sim::SimHost host(scenario("pointer-node=0,latency=600000"));
    auto handle = simtest::openVendorNode(host, devio::kTargetApplicationPid);
    ASSERT_TRUE(handle);
    ASSERT_EQ(handle->write(SimTestClient::request(0, 1, {0, 0, 0x66}, false), kDeadline).status, HidIoStatus::Ok);
    auto reader = std::async(std::launch::async, [&] { return handle->read(64); });
    ASSERT_TRUE(host.unplug(host.devices().at(0).serial));
    ASSERT_EQ(reader.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(reader.get().status, HidIoStatus::Gone);
}

// With drop-every=2, the first exchange is answered, the second gets nothing within 30 ms, and the
// third is answered again.
TEST(SimHost, DropEveryOtherReply) {
    sim::SimHost host(scenario("drop-every=2"));
    SimTestClient client(simtest::openVendorNode(host, devio::kTargetApplicationPid));
    const auto request = SimTestClient::request(0, 0, {0, 3}, false);
    EXPECT_TRUE(client.exchange(request));
    EXPECT_FALSE(client.exchange(request, std::chrono::milliseconds(30)));
    EXPECT_TRUE(client.exchange(request));
}

TEST(SimHost, SilencedDeviceNeverAnswers) {
    sim::SimHost host(scenario("silence=application"));
    SimTestClient client(simtest::openVendorNode(host, devio::kTargetApplicationPid));
    EXPECT_FALSE(client.exchange(SimTestClient::request(0, 0, {0, 3}, false), std::chrono::milliseconds(30)));
}

// Starts with no device and plugs in a mouse model built from its own shared scenario, and Arrival
// gives the path to open. watchHandle returns the value that HandleRemoval carries back, and two
// wakes yield one Wake. An unplug gives HandleRemoval before Removal. stop releases a pending wait
// with Stopped, and later waits keep returning Stopped.
TEST(SimHost, MonitorReportsArrivalsRemovalsAndWatchedHandles) {
    sim::SimHost host(scenario("devices=none"));
    auto monitor = host.createMonitor();
    ASSERT_TRUE(monitor->start().ok());
    const auto shared = std::make_shared<const sim::Scenario>(scenario("pointer-node=0"));
    const auto serial = host.plug(sim::SimHost::makeModel(sim::DeviceKind::Mouse, shared));
    auto event = monitor->wait();
    ASSERT_EQ(event.kind, HidMonitorEventKind::Arrival);
    const auto path = event.path;
    auto handle = host.open(path);
    ASSERT_TRUE(handle.ok());
    const auto watched = monitor->watchHandle(*handle.value);
    ASSERT_TRUE(watched.ok());

    monitor->wake();
    monitor->wake();  // coalesced with the first
    EXPECT_EQ(monitor->wait().kind, HidMonitorEventKind::Wake);

    ASSERT_TRUE(host.unplug(serial));
    event = monitor->wait();
    EXPECT_EQ(event.kind, HidMonitorEventKind::HandleRemoval);
    EXPECT_EQ(event.notification, *watched.value);
    event = monitor->wait();
    EXPECT_EQ(event.kind, HidMonitorEventKind::Removal);
    EXPECT_EQ(event.path, path);

    // A removed device's handle can no longer be watched.
    EXPECT_FALSE(monitor->watchHandle(*handle.value).ok());

    auto waiter = std::async(std::launch::async, [&] { return monitor->wait().kind; });
    monitor->stop();
    ASSERT_EQ(waiter.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(waiter.get(), HidMonitorEventKind::Stopped);
    EXPECT_EQ(monitor->wait().kind, HidMonitorEventKind::Stopped);
}

// The idle monitor was never started, so the unplug queues nothing for it and its first event is
// the Wake. The other monitor unwatched the handle first, so Removal comes with no HandleRemoval
// ahead of it.
TEST(SimHost, UnstartedMonitorSeesNothingAndUnwatchedHandlesGiveNoHandleRemoval) {
    sim::SimHost host(scenario("pointer-node=0"));
    auto idle = host.createMonitor();
    auto monitor = host.createMonitor();
    ASSERT_TRUE(monitor->start().ok());
    auto handle = simtest::openVendorNode(host, devio::kTargetApplicationPid);
    const auto watched = monitor->watchHandle(handle);
    ASSERT_TRUE(watched.ok());
    monitor->unwatchHandle(*watched.value);
    ASSERT_TRUE(host.unplug(host.devices().at(0).serial));
    EXPECT_EQ(monitor->wait().kind, HidMonitorEventKind::Removal);
    idle->wake();
    EXPECT_EQ(idle->wait().kind,
              HidMonitorEventKind::Wake);  // no arrival or removal queued before it
}

// Streaming starts before any traffic. One exchange leaves two entries, request then reply, in
// time order. formatLine marks a write with W, writes the pid as 0x0001, and writes the bytes in
// lower-case hex after the path. Both files hold exactly those two lines, and writing into a
// missing directory returns false.
TEST(SimHost, RecorderKeepsEveryReportInOrder) {
    sim::SimHost host(scenario("pointer-node=0"));
    const std::string streamed = ::testing::TempDir() + "sim_stream_trace.txt";
    ASSERT_TRUE(host.recorder().streamTo(streamed));
    SimTestClient client(simtest::openVendorNode(host, devio::kTargetApplicationPid));
    const auto request = SimTestClient::request(0, 0, {0, 3}, false);
    const auto reply = client.exchange(request);
    ASSERT_TRUE(reply);

    const auto entries = host.recorder().entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].direction, sim::TrafficDirection::ToDevice);
    EXPECT_EQ(entries[0].bytes, request);
    EXPECT_EQ(entries[1].direction, sim::TrafficDirection::FromDevice);
    EXPECT_EQ(entries[1].bytes, *reply);
    EXPECT_LE(entries[0].at, entries[1].at);
    EXPECT_EQ(entries[0].productId, devio::kTargetApplicationPid);

    const auto line = sim::TrafficRecorder::formatLine(entries[0]);
    EXPECT_NE(line.find(" W pid=0x0001 "), std::string::npos) << line;
    EXPECT_NE(line.find(entries[0].path + " 10 ff 00 0a 00 03 00"), std::string::npos) << line;

    const std::string file = ::testing::TempDir() + "sim_trace.txt";
    ASSERT_TRUE(host.recorder().writeTrace(file));
    for (const auto& name : {file, streamed}) {
        std::ifstream in(name);
        std::string first, second, extra;
        ASSERT_TRUE(std::getline(in, first)) << name;
        ASSERT_TRUE(std::getline(in, second)) << name;
        EXPECT_FALSE(std::getline(in, extra)) << name;
        EXPECT_EQ(first, line);
        EXPECT_EQ(second, sim::TrafficRecorder::formatLine(entries[1]));
        std::remove(name.c_str());
    }
    EXPECT_FALSE(host.recorder().writeTrace("/nonexistent-dir/x/trace.txt"));
}

// Three writers send 40 pings each on one handle, while the reader counts Ok reads up to 120 and
// stops early on any other status. The recorder must end with 240 entries, one request and one
// reply per ping.
TEST(SimHost, ConcurrentReaderAndWriters) {
    sim::SimHost host(scenario("pointer-node=0,latency=1"));
    auto handle = simtest::openVendorNode(host, devio::kTargetApplicationPid);
    ASSERT_TRUE(handle);
    constexpr int kWriters = 3;
    constexpr int kEach = 40;
    auto reader = std::async(std::launch::async, [&] {
        int replies = 0;
        while (replies < kWriters * kEach) {
            const auto r = handle->read(64);
            if (r.status != HidIoStatus::Ok) break;
            ++replies;
        }
        return replies;
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                handle->write(SimTestClient::request(0, 1, {0, 0, static_cast<std::uint8_t>(w)}, false), kDeadline);
            }
        });
    }
    for (auto& t : writers) t.join();
    ASSERT_EQ(reader.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(reader.get(), kWriters * kEach);
    EXPECT_EQ(host.recorder().entries().size(), 2u * kWriters * kEach);
}

}  // namespace

namespace {

// Simulated devices exist in this process only: their locks must never be
// the ones real devices, or another process's simulated ones, are guarded by.
TEST(SimHost, EachHostHasALockScopeOfItsOwnUnlessTheScenarioGivesOne) {
    // Default lock scopes start with sim- and differ between the two hosts, as do their GATT
    // hosts' non-empty scopes. A lockScope set in the scenario is used as given.
    sim::SimHost first;
    sim::SimHost second;
    EXPECT_EQ(first.lockScope().rfind("sim-", 0), 0u) << first.lockScope();
    EXPECT_NE(first.lockScope(), second.lockScope());
    EXPECT_NE(first.gattHost()->lockScope(), "");
    EXPECT_NE(first.gattHost()->lockScope(), second.gattHost()->lockScope());
    sim::Scenario shared;
    shared.lockScope = "one-device";
    EXPECT_EQ(sim::SimHost(shared).lockScope(), "one-device");
}

}  // namespace
