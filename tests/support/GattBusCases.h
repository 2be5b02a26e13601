/*
 * Runs one parameterised gtest suite over every rig: each GattRigParam gives a name, used for test
 * names and messages, and a factory. SetUp puts the rig's host behind a Win32Bus, registers a
 * GattBus over it as a secondary bus and records its plug events. Tests then plug a simulated
 * mouse, open a GattDevice, and compare what the rig saw written and switched on with the recorded
 * events and thread_error(). TearDown clears the blocked switch and unsubscribes before dropping
 * the device, the GATT bus and the HID bus.
 */
#pragma once
// The GATT bus and device cases, run on every GattRig: arrival, exchange,
// notification, configuration item 6 and removal. A test file includes this
// once and instantiates GattBusCases with its rigs.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "devio/base/ConfigurationConstants.h"
#include "devio/base/GattBlocked.h"
#include "devio/base/ThreadError.h"
#include "devio/hardware/GattBus.h"
#include "devio/hardware/GattDevice.h"
#include "devio/hardware/Win32Bus.h"
#include "devio/protocol/Device.h"
#include "tests/support/DeviceTimings.h"
#include "tests/support/GattRig.h"
#include "tests/support/HardwareRecorders.h"
#include "tests/support/NestedExchange.h"

namespace devio::test {

struct GattRigParam {
    const char* name;
    std::function<std::unique_ptr<GattRig>()> make;  // null when the rig cannot run here
};

// gtest calls this to print a parameter, so failure messages name the rig.
inline void PrintTo(const GattRigParam& param, std::ostream* os) { *os << param.name; }

// Names each instantiated test after its rig; gtest needs these names unique and made of letters,
// digits and underscores.
inline std::string gatt_rig_name(const ::testing::TestParamInfo<GattRigParam>& info) { return info.param.name; }

class GattBusCases : public ::testing::TestWithParam<GattRigParam> {
protected:
    void SetUp() override {
        rig = GetParam().make();
        // A factory that returns null skips every test for that rig.
        if (!rig) GTEST_SKIP() << "this GATT host cannot run here";
        hid = Win32Bus::create({}, rig->host());
        gatt = std::make_shared<GattBus>(hid);
        hid->add_secondary_bus(gatt);
        // Plug events must reach plugs before any rig plugs a mouse, so subscribing comes last in
        // SetUp.
        ASSERT_TRUE(plugs.subscribe(gatt, kDeliveryImmediate, "plugs"));
    }
    void TearDown() override {
        // Cleared first, so a test that stops while blocked does not leave writes blocked in the
        // next test.
        set_gatt_blocked(false);
        reads.unsubscribe_all();
        writes.unsubscribe_all();
        plugs.unsubscribe_all();
        device.reset();
        gatt.reset();
        hid.reset();
    }

    // An open device for path, subscribed to reads and writes.
    void open_device(const std::string& path) {
        device = std::make_shared<GattDevice>(gatt, hid, rig->host()->gattHost(), path);
        ASSERT_TRUE(device->open());
        ASSERT_TRUE(reads.subscribe(device, kDeliveryImmediate, "reads"));
        ASSERT_TRUE(writes.subscribe(device, kDeliveryImmediate, "writes"));
    }

    // Root GetFeature(0x0003) as a short report.
    static std::vector<Byte> get_feature_0003() { return {0x10, 0xFF, 0x00, 0x0A, 0x00, 0x03, 0x00}; }

    std::unique_ptr<GattRig> rig;
    std::shared_ptr<Win32Bus> hid;
    std::shared_ptr<GattBus> gatt;
    std::shared_ptr<GattDevice> device;
    PlugRecorder plugs;
    ReadRecorder reads;
    WriteRecorder writes;
};

TEST_P(GattBusCases, AServiceArrivesAsAPlugAndIsListedClosedWithItsProductId) {
    const std::string path = rig->plug_mouse(sim::GattIo::Fixed);
    ASSERT_TRUE(plugs.log.wait_for(1));
    EXPECT_EQ(plugs.texts(), std::vector<std::string>{"plug " + path});
    EXPECT_EQ(plugs.log.entries()[0].device->bus_type(), kBusTypeGatt);

    const auto listed = gatt->devices();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->path(), path);
    EXPECT_EQ(listed[0]->pid(), kTargetApplicationPid) << "from the peripheral's modalias";
    EXPECT_FALSE(std::dynamic_pointer_cast<GattDevice>(listed[0])->is_open());
}

struct ExchangeCase {
    sim::GattIo io;
    std::vector<std::uint8_t> payload;  // what reaches the characteristic
    bool with_response;
};

// Fixed expects the report after its first byte, zero-padded to 19 bytes and written with
// response; Variable expects just 00 0A 00 03, written without response. Either way the reply is a
// 20-byte report.
TEST_P(GattBusCases, AnExchangeWritesThePayloadSwitchesNotificationsOnAndReadsTheAnswer) {
    const ExchangeCase cases[] = {
        {sim::GattIo::Fixed,
         {0xFF, 0x00, 0x0A, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         true},
        {sim::GattIo::Variable, {0x00, 0x0A, 0x00, 0x03}, false},
    };
    // Each case plugs its own mouse and ends by unsubscribing, clearing the logs and unplugging,
    // so wait_for(1) in the next case counts only that case's events.
    for (const auto& c : cases) {
        const bool fixed = c.io == sim::GattIo::Fixed;
        const std::string path = rig->plug_mouse(c.io);
        open_device(path);
        EXPECT_EQ(device->fixed_length(), fixed);
        EXPECT_FALSE(rig->notifying(path)) << "nothing is switched on before the first write";

        ASSERT_TRUE(device->write(get_feature_0003(), true));
        EXPECT_EQ(rig->written(path), std::vector<std::vector<std::uint8_t>>{c.payload});
        EXPECT_EQ(rig->with_response(path), std::vector<bool>{c.with_response});
        EXPECT_TRUE(device->notifications_enabled());
        EXPECT_TRUE(rig->notifying(path));

        ASSERT_TRUE(reads.log.wait_for(1));
        const ReadEvent reply = reads.log.entries()[0];
        ASSERT_EQ(reply.data.size(), 20u);
        // The mouse's feature table has 0x0003 at index 2.
        const std::vector<Byte> head(reply.data.begin(), reply.data.begin() + 5);
        EXPECT_EQ(head, (std::vector<Byte>{0x11, 0xFF, 0x00, 0x0A, 0x02}));
        EXPECT_EQ(reply.length, 20u);

        ASSERT_TRUE(writes.log.wait_for(1));
        EXPECT_EQ(writes.log.entries()[0].err, NoError);
        EXPECT_EQ(writes.log.entries()[0].data.size(), fixed ? 20u : 7u) << "the report, padded when fixed";

        // Unsubscribed before the clear, so no late event refills a log for the next case.
        reads.unsubscribe_all();
        writes.unsubscribe_all();
        reads.log.clear();
        writes.log.clear();
        device.reset();
        rig->unplug(path);
    }
}

// The time-out check finds the mouse present yet switches notifications off; the next write
// switches them on again, and the read log, never cleared, reaches two.
TEST_P(GattBusCases, ATimeOutCheckSwitchesNotificationsOnAgainAtTheNextWrite) {
    const std::string path = rig->plug_mouse(sim::GattIo::Variable);
    open_device(path);
    ASSERT_TRUE(device->write(get_feature_0003(), true));
    ASSERT_TRUE(reads.log.wait_for(1));
    EXPECT_TRUE(device->verify_connection_following_timeout()) << "still present";
    EXPECT_FALSE(device->notifications_enabled());
    ASSERT_TRUE(device->write(get_feature_0003(), true));
    EXPECT_TRUE(device->notifications_enabled());
    ASSERT_TRUE(reads.log.wait_for(2));
}

TEST_P(GattBusCases, RefusedWritesReachNoPeripheral) {
    const std::string path = rig->plug_mouse(sim::GattIo::Fixed);
    // Never opened, and only writes are recorded, so nothing reads answers.
    device = std::make_shared<GattDevice>(gatt, hid, rig->host()->gattHost(), path);
    ASSERT_TRUE(writes.subscribe(device, kDeliveryImmediate, "writes"));
    struct Case {
        std::vector<Byte> report;
        bool blocking;
        ErrorCode err;
    };
    // One byte is too short, 21 bytes exceed the collection, and a blocking write has nobody to
    // read its answer; each fails before reaching the peripheral and still raises a write event
    // with no data.
    const Case cases[] = {
        {{0x10}, false, WriteTooShort},
        {std::vector<Byte>(21, 0x11), false, WriteExceedsCollectionSize},
        {get_feature_0003(), true, CannotPerformWriteWithoutReadThreadRunning},  // nobody reads
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(device->write(c.report, c.blocking));
        EXPECT_EQ(thread_error().err, c.err);
    }
    EXPECT_TRUE(rig->written(path).empty());
    ASSERT_TRUE(writes.log.wait_for(3));
    for (const auto& w : writes.log.entries()) EXPECT_TRUE(w.data.empty());

    EXPECT_TRUE(device->write(get_feature_0003(), false)) << "a write that waits for no answer is sent";
    EXPECT_EQ(rig->written(path).size(), 1u);
}

TEST_P(GattBusCases, ItemSixFailsEveryWriteWithAbandonedAndSwitchesNotificationsOff) {
    const std::string path = rig->plug_mouse(sim::GattIo::Fixed);
    open_device(path);
    ASSERT_TRUE(device->write(get_feature_0003(), true));
    ASSERT_TRUE(rig->notifying(path));
    ASSERT_TRUE(writes.log.wait_for(1));

    // While blocked, a write fails with Abandoned, notifications go off, and neither the
    // peripheral nor the write log sees it; clearing the block restores both.
    set_gatt_blocked(true);
    EXPECT_FALSE(device->write(get_feature_0003(), true));
    EXPECT_EQ(thread_error().err, Abandoned);
    EXPECT_FALSE(rig->notifying(path));
    EXPECT_EQ(rig->written(path).size(), 1u);
    EXPECT_EQ(writes.log.size(), 1u) << "a blocked write raises no write event";

    set_gatt_blocked(false);
    EXPECT_TRUE(device->write(get_feature_0003(), true));
    EXPECT_TRUE(rig->notifying(path));
}

TEST_P(GattBusCases, AHostWriteFailureIsAWriteError) {
    const std::string path = rig->plug_mouse(sim::GattIo::Variable);
    open_device(path);
    // The rig's refusal surfaces as WriteError with a nonzero system code, in both thread_error()
    // and the write event.
    rig->fail_writes(path);
    EXPECT_FALSE(device->write(get_feature_0003(), true));
    EXPECT_EQ(thread_error().err, WriteError);
    EXPECT_NE(thread_error().sys, 0u);
    ASSERT_TRUE(writes.log.wait_for(1));
    EXPECT_EQ(writes.log.entries()[0].err, WriteError);
    EXPECT_FALSE(writes.log.entries()[0].data.empty()) << "the host saw it";
}

// Value events come on the host's Bluetooth thread, which would also carry
// the reply a handler there waited for.
TEST_P(GattBusCases, AReportHandlerCannotWaitForAReplyOnTheHostsThread) {
    const std::string path = rig->plug_mouse(sim::GattIo::Fixed);
    open_device(path);
    // A protocol Device layered on the GATT device; through the lambda the helper counts values
    // that reached the peripheral.
    auto protocol = std::make_shared<Device>(nullptr, device, fast_timing());
    protocol->initDevice(nullptr);
    expect_nested_exchange_refused(protocol, get_feature_0003(), IDevice::CommandResponse,
                                   [&] { return rig->written(path).size(); });
    protocol->uninitDevice();
}

TEST_P(GattBusCases, ARemovedServiceUnplugsClosesTheHandleAndIsFoundAZombie) {
    const std::string path = rig->plug_mouse(sim::GattIo::Fixed);
    open_device(path);
    ASSERT_TRUE(plugs.log.wait_for(1));
    // Unplugging the open device yields an unplug event and closes its handle, so a later write
    // fails with FileHandleClosed.
    rig->unplug(path);
    ASSERT_TRUE(plugs.log.wait_for(2));
    EXPECT_EQ(plugs.texts(), (std::vector<std::string>{"plug " + path, "unplug " + path}));

    EXPECT_FALSE(device->write(get_feature_0003(), false));
    EXPECT_EQ(thread_error().err, FileHandleClosed);
    // The check finds the device gone, raises one more event, again an unplug, and leaves the
    // bus's list empty.
    EXPECT_FALSE(device->verify_connection_following_timeout());
    ASSERT_TRUE(plugs.log.wait_for(3));
    EXPECT_EQ(plugs.texts().back(), "unplug " + path);
    EXPECT_TRUE(gatt->devices().empty());
}

}  // namespace devio::test
