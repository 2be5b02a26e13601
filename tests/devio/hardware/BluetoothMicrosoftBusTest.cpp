/*
 * Tests the Bluetooth bus that a Win32Bus creates over a simulated host. It covers how the bus
 * turns a 48-bit address into path text and back, how it maps host paths to paired devices, and
 * how it reports connections. Each fixture test builds a host with no plugged devices, enables its
 * Bluetooth stack with radios added in order, pairs one mouse on radio0 and takes the first
 * Bluetooth bus. A config switch decides whether device queries answer at all. Connection events
 * reach subscribers either at once or through a manual run-loop queue that the test drains.
 */
#include "devio/hardware/BluetoothMicrosoftBus.h"

#include <gtest/gtest.h>

#include "devio/base/ConfigItem.h"
#include "devio/base/ThreadError.h"
#include "devio/hardware/Win32Bus.h"
#include "sim/SimHost.h"
#include "tests/support/ConfigOnlyManager.h"
#include "tests/support/HidTestModel.h"
#include "tests/support/ManualRunLoopQueue.h"

namespace devio::test {
namespace {

// The text is four, two and six upper-case hex digits. Only the low 48 bits count, so the high
// byte 0xFF is dropped.
TEST(BluetoothAddressText, FourTwoSixHexDigitsFromTheMostSignificantByte) {
    EXPECT_EQ(BluetoothMicrosoftBus::address_text(0x001122334455), "0011:22:334455");
    EXPECT_EQ(BluetoothMicrosoftBus::address_text(0xAABBCCDDEEFF), "AABB:CC:DDEEFF");
    EXPECT_EQ(BluetoothMicrosoftBus::address_text(0), "0000:00:000000");
    // Bits above the 48 are not part of an address.
    EXPECT_EQ(BluetoothMicrosoftBus::address_text(0xFF00001122334455), "0011:22:334455");
    EXPECT_EQ(BluetoothMicrosoftBus::parse_address_text("AABB:CC:DDEEFF"), 0xAABBCCDDEEFFu);
    // Parsing accepts only that exact shape. An empty string, a missing digit, wrong separators, a
    // non-hex digit, a path or colon-separated pairs all give no value.
    for (const char* bad : {"", "AABB:CC:DDEEF", "AABBCC:DDEEFF", "AABB:CC:DDEEFG", "/sys/devices/hidraw0",
                            "AA:BB:CC:DD:EE:FF"}) {
        EXPECT_FALSE(BluetoothMicrosoftBus::parse_address_text(bad)) << bad;
    }
}

class BluetoothMicrosoftBusTest : public ::testing::Test {
protected:
    // The mouse is paired to radio0; the radios are asked in their order.
    void make(bool active, const std::vector<std::string>& radios = {"radio0"}) {
        // Set before Win32Bus::create, so the bus is built under the chosen setting.
        manager->set(kConfigBluetoothActive, active);
        sim::Scenario none;
        // The scenario starts with no devices, so every device in a test comes from plug or from
        // the Bluetooth stack.
        none.devices.clear();
        sim = std::make_shared<sim::SimHost>(none);
        stack = sim->enableBluetooth();
        for (const auto& radio : radios) stack->addRadio(radio);
        stack->pair(0x001122334455, "radio0", "BT Mouse", false);
        hid = Win32Bus::create(manager, sim);
        // These tests need the first Bluetooth bus of the Win32 bus to be the Microsoft one.
        bus = std::dynamic_pointer_cast<BluetoothMicrosoftBus>(hid->bluetooth_busses().at(0));
        ASSERT_TRUE(bus);
    }

    // Run-loop deliveries wait here until a test calls run_all.
    ManualRunLoopQueue queue;
    std::shared_ptr<ConfigOnlyManager> manager = std::make_shared<ConfigOnlyManager>();
    std::shared_ptr<sim::SimHost> sim;
    std::shared_ptr<sim::SimBluetoothHost> stack;
    std::shared_ptr<Win32Bus> hid;
    std::shared_ptr<BluetoothMicrosoftBus> bus;
};

TEST_F(BluetoothMicrosoftBusTest, ANodeIsLookedUpOnceAndItsAnswerKeptEvenWhenNegative) {
    make(true);
    const auto wired = sim->plug(HidTestModel::vendor());
    const std::string wired_path = sim->devices().at(0).paths.at(0);
    // A wired HID path belongs to no paired device, and that null answer is kept.
    EXPECT_EQ(bus->device_paired_on_path(wired_path), nullptr);
    const auto serial = stack->connect(0x001122334455, HidTestModel::vendor());
    std::string bt_path;
    for (const auto& d : sim->devices()) {
        if (d.serial == serial) bt_path = d.paths.at(0);
    }
    // The host path of the Bluetooth connection resolves to the paired mouse, whose own path is
    // its address text.
    const auto device = bus->device_paired_on_path(bt_path);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->path(), "0011:22:334455");
    EXPECT_EQ(device->bt_type(), 2);
    // Gone from the host: the kept answers stand.
    sim->unplug(wired);
    sim->unplug(serial);
    // Both answers come from the kept lookups, since neither path exists any more.
    EXPECT_EQ(bus->device_paired_on_path(bt_path), device);
    EXPECT_EQ(bus->device_paired_on_path(wired_path), nullptr);
    // The address text names a paired device directly; an unpaired one is nothing.
    EXPECT_EQ(bus->device_paired_on_path("0011:22:334455"), device);
    EXPECT_EQ(bus->device_paired_on_path("0011:22:334466"), nullptr);
    // That answer is not kept: an address paired later is found then.
    stack->pair(0x001122334466, "radio0", "BT Keyboard", false);
    const auto later = bus->device_paired_on_path("0011:22:334466");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->path(), "0011:22:334466");
    // The new answer is kept from here on, so the second lookup returns the same object.
    EXPECT_EQ(bus->device_paired_on_path("0011:22:334466"), later);
}

TEST_F(BluetoothMicrosoftBusTest, BeforeAnyAnswerADeviceCountsAsConnectedOnAnUnknownRadio) {
    make(true);
    const auto known = bus->device_paired_on_path("0011:22:334455");
    ASSERT_TRUE(known);
    // With the stack gone no radio answers, so the device keeps its initial state: connected on a
    // radio named unknown. verify_pairing succeeds and leaves the radio text as it was.
    stack->setStackPresent(false);
    EXPECT_TRUE(known->connected());  // no radio answered yet
    EXPECT_EQ(known->connected_radio("", 5), "unknown");
    std::string radio = "unknown";
    EXPECT_TRUE(known->verify_pairing(radio));
    EXPECT_EQ(radio, "unknown");
}

// With several radios, the one that holds the connection decides, whichever
// radio answers last.
TEST_F(BluetoothMicrosoftBusTest, ADeviceConnectedOnOneOfSeveralRadiosIsConnected) {
    make(true, {"radio0", "radio1"});  // radio1 is asked last and knows nothing of the device
    const auto device = bus->device_paired_on_path("0011:22:334455");
    ASSERT_TRUE(device);
    ASSERT_NE(stack->connect(0x001122334455, HidTestModel::vendor()), 0u);
    // radio0 holds the connection, so the device counts as connected even though radio1, asked
    // after it, does not know the device.
    EXPECT_TRUE(device->connected());
    EXPECT_EQ(device->connected_radio("", 5), "radio0");
    stack->disconnect(0x001122334455);
    EXPECT_FALSE(device->connected());
}

TEST_F(BluetoothMicrosoftBusTest, SwitchedOffTheQueriesAnswerNothingButSubscriptionsAreAccepted) {
    make(false);
    const auto device = bus->device_paired_on_path("0011:22:334455");
    ASSERT_TRUE(device);
    // While switched off, queries fail with BluetoothDisabled and give empty answers, yet
    // subscribing still succeeds.
    EXPECT_FALSE(device->connected());
    EXPECT_EQ(thread_error().err, BluetoothDisabled);
    EXPECT_EQ(device->name(), "");
    EXPECT_FALSE(device->radio_present("radio0"));
    struct Listener : Subscriber<IBluetoothDevice::BtConnect> {
        ~Listener() override { unsubscribe_all(); }
    } listener;
    EXPECT_TRUE(listener.subscribe(device, kDeliveryRunLoop, "connect"));
}

TEST_F(BluetoothMicrosoftBusTest, ConnectionsReachTheDeviceAsFastAndNormalEvents) {
    make(true);
    const auto device = bus->device_paired_on_path("0011:22:334455");
    ASSERT_TRUE(device);
    struct Listener : Subscriber<IBluetoothDevice::BtConnect>, Subscriber<IBluetoothDevice::BtFastConnect> {
        ~Listener() override {
            Subscriber<IBluetoothDevice::BtConnect>::unsubscribe_all();
            Subscriber<IBluetoothDevice::BtFastConnect>::unsubscribe_all();
        }
        void onBtConnect(std::string radio) override { log.push_back("connect " + radio); }
        void onBtDisconnect() override { log.push_back("disconnect"); }
        void onBtFastConnect(std::string radio) override { log.push_back("fast " + radio); }
        void onBtFastDisconnect() override { log.push_back("fast off"); }
        std::vector<std::string> log;
    } listener;
    ASSERT_TRUE(listener.Subscriber<IBluetoothDevice::BtConnect>::subscribe(device, kDeliveryRunLoop, "c"));
    // Fast events are delivered immediately, and normal ones through the run loop.
    ASSERT_TRUE(listener.Subscriber<IBluetoothDevice::BtFastConnect>::subscribe(device, kDeliveryImmediate, "f"));
    EXPECT_FALSE(device->connected());
    stack->connect(0x001122334455, nullptr);
    EXPECT_EQ(listener.log, std::vector<std::string>{"fast radio0"});  // the normal one waits for the run loop
    queue.run_all();
    EXPECT_TRUE(device->connected());
    EXPECT_EQ(device->connected_radio("", 5), "radio0");
    stack->disconnect(0x001122334455);
    queue.run_all();
    // In each pair the fast event comes before the normal one, because the normal event only
    // arrives when the queue runs.
    EXPECT_EQ(listener.log, (std::vector<std::string>{"fast radio0", "connect radio0", "fast off", "disconnect"}));
    EXPECT_FALSE(device->connected());
}

}  // namespace
}  // namespace devio::test
