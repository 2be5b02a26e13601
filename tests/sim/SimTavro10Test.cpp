/*
 * Tests the register protocol that a plain device and a receiver expose through the simulated
 * host, comparing whole 7-byte reports. The answer helper writes a request, then reads until it
 * gets a report whose byte 2 is not 0x40, 0x41 or 0x4A; it can collect those skipped reports so
 * tests can check their order against the reply. The receiver tests cover pairing notifications,
 * routing requests to paired slots, and timed changes driven by a scenario that start from the
 * first request. The last test calls ReceiverModel directly, with no host, and checks the reports
 * it builds.
 */
#include <gtest/gtest.h>

#include "devio/base/ConfigurationConstants.h"
#include "sim/ReceiverModel.h"
#include "sim/ScenarioParser.h"
#include "sim/SimHost.h"
#include "tests/support/SimTestClient.h"
#include "sim/Tavro10DeviceModel.h"

namespace {

using simtest::Bytes;
using simtest::kDeadline;
using simtest::SimTestClient;

sim::Scenario scenario(const char* text) {
    auto r = sim::ScenarioParser::parse(text);
    EXPECT_TRUE(r.scenario) << r.error;
    return r.scenario.value_or(sim::Scenario{});
}

struct Exchange {
    const char* name;
    Bytes request;
    Bytes reply;
};

// The cases run in order on one device, so the read-back case depends on the write of 0x11 just
// before it. An error reply is 0x8F followed by the request's bytes 2 and 3 and then the code:
// {0x81, 0x42} gives {0x8F, 0x81, 0x42, 0x02}.
const Exchange kPlain[] = {
    {"2.0 probe gets the 1.0 error 1", {0x10, 0xFF, 0x00, 0x1A, 0, 0, 0x5A}, {0x10, 0xFF, 0x8F, 0x00, 0x1A, 0x01, 0x00}},
    {"read register 0x07", {0x10, 0xFF, 0x81, 0x07, 0, 0, 0}, {0x10, 0xFF, 0x81, 0x07, 0x55, 0x01, 0x00}},
    {"write register 0x00", {0x10, 0xFF, 0x80, 0x00, 0x00, 0x11, 0x00}, {0x10, 0xFF, 0x80, 0x00, 0, 0, 0}},
    {"read back register 0x00", {0x10, 0xFF, 0x81, 0x00, 0, 0, 0}, {0x10, 0xFF, 0x81, 0x00, 0x00, 0x11, 0x00}},
    {"unknown register", {0x10, 0xFF, 0x81, 0x42, 0, 0, 0}, {0x10, 0xFF, 0x8F, 0x81, 0x42, 0x02, 0x00}},
};

// Writes a request and returns the first report that is not a notification.
std::optional<Bytes> answer(devio::IHidHandle& h, const Bytes& request, std::vector<Bytes>* notifications = nullptr) {
    // A failed write or read, including one that times out at kDeadline, gives nullopt, so the
    // test's comparison fails.
    if (h.write(request, kDeadline).status != devio::HidIoStatus::Ok) return std::nullopt;
    for (;;) {
        auto r = h.read(64, kDeadline);
        if (r.status != devio::HidIoStatus::Ok) return std::nullopt;
        const auto sub = r.data[2];
        // Reports with these values at byte 2 go into the optional list, or are dropped when none
        // is given, and the loop waits for the next report.
        if (sub == 0x40 || sub == 0x41 || sub == 0x4A) {
            if (notifications) notifications->push_back(r.data);
            continue;
        }
        return r.data;
    }
}

TEST(SimTavro10, PlainDeviceAnswersRegistersAndRefuses20) {
    sim::SimHost host(scenario("devices=tavro10"));
    auto h = simtest::openVendorNode(host, sim::Tavro10DeviceModel::kProductId);
    ASSERT_TRUE(h);
    for (const auto& c : kPlain) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answer(*h, c.request), c.reply);
    }
}

TEST(SimTavro10, ReceiverRegistersAndPairedDevices) {
    sim::SimHost host(scenario("devices=receiver"));
    auto h = simtest::openVendorNode(host, sim::ReceiverModel::kProductId);
    ASSERT_TRUE(h);
    // Byte 5 of register 0x02 is 0x02 here and falls to 0x01 after device 2 is unpaired below.
    EXPECT_EQ(answer(*h, {0x10, 0xFF, 0x81, 0x02, 0, 0, 0}), (Bytes{0x10, 0xFF, 0x81, 0x02, 0x00, 0x02, 0x00}));

    // Fake arrival: one 0x41 per paired device, before the reply.
    std::vector<Bytes> seen;
    // The 0x41 reports come before the reply, so answer() collects them into seen rather than
    // returning them.
    EXPECT_EQ(answer(*h, {0x10, 0xFF, 0x80, 0x02, 0x02, 0, 0}, &seen), (Bytes{0x10, 0xFF, 0x80, 0x02, 0, 0, 0}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (Bytes{0x10, 0x01, 0x41, 0x04, 0x00, 0x01, 0x40}));
    EXPECT_EQ(seen[1], (Bytes{0x10, 0x02, 0x41, 0x04, 0x00, 0x02, 0x40}));

    // A 2.0 request to device 1 is answered by the paired mouse, with its index.
    EXPECT_EQ(answer(*h, {0x10, 0x01, 0x00, 0x0A, 0x00, 0x03, 0x00}), (Bytes{0x10, 0x01, 0x00, 0x0A, 0x02, 0x00, 0x01}));
    // The receiver itself is 1.0; an empty slot is not connected.
    EXPECT_EQ(answer(*h, {0x10, 0xFF, 0x00, 0x1A, 0, 0, 0x5A}), (Bytes{0x10, 0xFF, 0x8F, 0x00, 0x1A, 0x01, 0x00}));
    // Slot 3 has no device, so the request gets error 0x09 instead of being routed.
    EXPECT_EQ(answer(*h, {0x10, 0x03, 0x00, 0x1A, 0, 0, 0x5A}), (Bytes{0x10, 0x03, 0x8F, 0x00, 0x1A, 0x09, 0x00}));

    const auto name = answer(*h, {0x10, 0xFF, 0x83, 0xB5, 0x41, 0, 0});
    ASSERT_TRUE(name);
    // The length byte says 18, but bytes 6 to 19 hold only 14 of them.
    EXPECT_EQ((*name)[5], 18);
    EXPECT_EQ(std::string(name->begin() + 6, name->begin() + 20), "Tavro 1.0 Keyb");  // cut at the report's end

    seen.clear();
    // Both writes share seen, and only the first write produces a collected report.
    EXPECT_EQ(answer(*h, {0x10, 0xFF, 0x80, 0xB2, 0x01, 0, 0}, &seen), (Bytes{0x10, 0xFF, 0x80, 0xB2, 0, 0, 0}));
    EXPECT_EQ(answer(*h, {0x10, 0xFF, 0x80, 0xB2, 0x03, 0x02, 0}, &seen), (Bytes{0x10, 0xFF, 0x80, 0xB2, 0, 0, 0}));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (Bytes{0x10, 0xFF, 0x4A, 0x01, 0, 0, 0}));  // lock opened
    // The unpairing report arrives after the second write's reply, so answer() has already
    // returned, and it must be read directly.
    const auto removal = h->read(64, kDeadline);
    ASSERT_EQ(removal.status, devio::HidIoStatus::Ok);
    EXPECT_EQ(removal.data, (Bytes{0x10, 0x02, 0x40, 0x02, 0, 0, 0}));  // device 2 unpaired
    EXPECT_EQ(answer(*h, {0x10, 0xFF, 0x81, 0x02, 0, 0, 0}), (Bytes{0x10, 0xFF, 0x81, 0x02, 0x00, 0x01, 0x00}));
}

// The scenario's receiver: the product that has its slot count, its paired
// devices in order, and the changes timed from its first request.
TEST(SimTavro10, ScenarioReceiverChangesAtRunTime) {
    sim::SimHost host(scenario("devices=receiver,receiver-slots=7,paired=keyboard+tavro10,receiver-busy=1,"
                               "link-drop-at=10,reg0-overwrite-at=20,link-back-at=30"));
    // Opens the node by its product id, because the scenario's slot count selects this product.
    auto h = simtest::openVendorNode(host, 0x0014);  // the 7-slot product, link byte 0x0C
    ASSERT_TRUE(h);
    // The first request starts the clock of the timed changes.
    EXPECT_EQ(answer(*h, {0x10, 0xFF, 0x80, 0x00, 0x00, 0x09, 0x00}), (Bytes{0x10, 0xFF, 0x80, 0x00, 0, 0, 0}));

    const Bytes expected[] = {
        {0x10, 0x01, 0x41, 0x0C, 0x40, 0x03, 0x40},  // the keyboard's link drops
        {0x10, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x00},  // another program's write of register 0x00
        {0x10, 0x01, 0x41, 0x0C, 0x00, 0x03, 0x40},  // ... and the link is back
    };
    // These reports come by themselves without any request, so they are read in order with raw
    // reads rather than through answer().
    for (const auto& report : expected) {
        const auto r = h->read(64, kDeadline);
        ASSERT_EQ(r.status, devio::HidIoStatus::Ok);
        EXPECT_EQ(r.data, report);
    }
    // receiver-busy=1 makes the first read fail with code 0x04. The next read returns 0x00,
    // because the timed overwrite replaced the 0x09 written at the start.
    EXPECT_EQ(answer(*h, {0x10, 0xFF, 0x81, 0x00, 0, 0, 0}), (Bytes{0x10, 0xFF, 0x8F, 0x81, 0x00, 0x04, 0x00}))
        << "busy once";
    EXPECT_EQ(answer(*h, {0x10, 0xFF, 0x81, 0x00, 0, 0, 0}), (Bytes{0x10, 0xFF, 0x81, 0x00, 0x00, 0x00, 0x00}))
        << "cleared by the other program";
    EXPECT_EQ(answer(*h, {0x10, 0xFF, 0x81, 0x02, 0, 0, 0}), (Bytes{0x10, 0xFF, 0x81, 0x02, 0x00, 0x02, 0x00}));
}

TEST(SimTavro10, ReceiverChangesAskedByATest) {
    auto scenarioPtr = std::make_shared<const sim::Scenario>(scenario("receiver-slots=1,paired=keyboard"));
    // The model is built straight from the scenario, with no host, so each call returns the report
    // it would send.
    auto receiver = sim::ReceiverModel::fromScenario(scenarioPtr);
    EXPECT_EQ(receiver->product().productId, 0x0013);
    EXPECT_EQ(receiver->setLink(0, false), (Bytes{0x10, 0x01, 0x41, 0x0C, 0x40, 0x03, 0x40}));
    // With receiver-slots=1 only slot 0 exists, so slot 3 gives an empty report.
    EXPECT_EQ(receiver->setLink(3, false), Bytes{}) << "no such slot";
    const auto status = receiver->wirelessStatus(0, false, true, false);
    ASSERT_EQ(status.size(), 20u);
    EXPECT_EQ(Bytes(status.begin(), status.begin() + 7), (Bytes{0x11, 0x01, 0x08, 0x00, 0x00, 0x01, 0x00}))
        << "0x1D4B is the keyboard's last feature when paired";
    EXPECT_EQ(receiver->unpairNow(0), (Bytes{0x10, 0x01, 0x40, 0x02, 0x00, 0x00, 0x00}));
    // After unpairNow, slot 0 has no device, so its status is empty.
    EXPECT_EQ(receiver->wirelessStatus(0, false, true, false), Bytes{});
}

}  // namespace
