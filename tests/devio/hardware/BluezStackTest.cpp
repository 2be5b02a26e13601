// The pairing filter over the Linux host with BlueZ and logind mocked on a
// private bus: the D-Bus connection is served by the HID bus's own thread.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "devio/base/ConfigItem.h"
#include "devio/hardware/BluetoothMicrosoftBus.h"
#include "devio/hardware/CombinerBus.h"
#include "devio/hardware/PairingBus.h"
#include "devio/hardware/Win32Bus.h"
#include "devio/platform/linux/LinuxHidHost.h"
#include "tests/support/ConfigOnlyManager.h"
#include "tests/support/Eventually.h"
#include "tests/support/FakeUdevApi.h"
#include "tests/support/HardwareRecorders.h"
#include "tests/support/ManualRunLoopQueue.h"
#include "tests/support/PrivateDbus.h"
#include "tests/support/TempFolder.h"

namespace devio::test {
namespace {

// Never destroyed: the bus thread may let go of the last bus (and with it
// its run-loop subscriptions) after a test has ended.
ManualRunLoopQueue& lasting_queue() {
    static ManualRunLoopQueue* const queue = new ManualRunLoopQueue;
    // This runs on every fetch, which happens once per fixture through the queue member. So the
    // clearing call that the destructor makes also happens before each test begins.
    queue->remove_runloop_events(nullptr, nullptr);
    return *queue;
}

// The mock is given the colon-separated address, but the stack is expected to report the device as
// kMouseKey, the same form paired.xml uses for its path.
constexpr const char* kMouseText = "00:11:22:33:44:55";
constexpr const char* kMouseKey = "0011:22:334455";

// Fixture: a private bus carrying the bluez5 and logind mocks, and a control connection the test
// uses to drive them. start_stack builds a stack of Win32Bus, then CombinerBus, then PairingBus,
// and plugs records that stack's plug events.
class BluezStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Missing tools skip the test instead of failing it. The dbusmock check looks for the
        // bluez5 template file on disk.
        if (!bus.available()) GTEST_SKIP() << "dbus-daemon is not installed";
        if (::access("/usr/lib/python3/dist-packages/dbusmock/templates/bluez5.py", R_OK) != 0) {
            GTEST_SKIP() << "python3-dbusmock is not installed";
        }
        std::string error;
        // This connection belongs to the test alone. The Bluetooth host opens its own connection
        // through the factory in start_stack.
        control = DbusConnection::openAddress(bus.address(), error);
        ASSERT_NE(control, nullptr) << error;
        ASSERT_GT(bus.spawn({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "bluez5"}), 0);
        ASSERT_GT(bus.spawn({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"}), 0);
        // Spawning returns before the mocks have claimed their names. Without this wait, mock() or
        // start_stack could reach a bus where org.bluez or login1 has no owner.
        ASSERT_TRUE(eventually([&] { return has_owner("org.bluez") && has_owner("org.freedesktop.login1"); }));
    }
    // The recorder unsubscribes first so no late event reaches it. The buses then go from the top
    // of the chain down, and the shared queue is cleared last because it outlives the fixture.
    ~BluezStackTest() override {
        plugs.unsubscribe_all();
        pairing.reset();
        combiner.reset();
        hid.reset();
        queue.remove_runloop_events(nullptr, nullptr);
    }

    // Asks the bus daemon whether the name has an owner. A failed call or an unreadable boolean
    // counts as no owner.
    bool has_owner(const char* name) {
        auto reply = control->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "NameHasOwner", [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", name); });
        int owned = 0;
        return reply.ok() && sd_bus_message_read_basic(reply.message.get(), 'b', &owned) >= 0 && owned != 0;
    }

    // Calls a method on the bluez mock's org.bluez.Mock interface, with the arguments chosen by
    // signature. s sends a; ss sends a and b; sss adds the fixed name BT Mouse. Any other
    // signature sends a, b and c as ssi, as PairDevice does with hci0, kMouseText and 1408.
    void mock(const char* method, const char* signature, const char* a, const char* b = nullptr, int c = 0) {
        auto reply = control->call("org.bluez", "/", "org.bluez.Mock", method, [&](sd_bus_message* m) {
            if (std::string(signature) == "s") return sd_bus_message_append(m, "s", a);
            if (std::string(signature) == "ss") return sd_bus_message_append(m, "ss", a, b);
            if (std::string(signature) == "sss") return sd_bus_message_append(m, "sss", a, b, "BT Mouse");
            return sd_bus_message_append(m, "ssi", a, b, c);
        });
        // A failed call fails the test. Being a fatal assertion inside a helper, it returns only
        // from mock, so the caller keeps running.
        ASSERT_TRUE(reply.ok()) << method << ": " << reply.error;
    }

    void start_stack() {
        // Bluetooth is switched on in the config before any bus is created.
        manager->set(kConfigBluetoothActive, true);
        auto host = std::make_shared<LinuxHidHost>(udev, 0x1209, "/nonexistent");
        const std::string address = bus.address();
        // The factory captures the address by value and opens a new connection on each call. The
        // second callback answers nullopt for every string.
        host->setBluetooth(std::make_shared<BluezBluetoothHost>(
            [address](std::string& error) { return DbusConnection::openAddress(address, error); },
            [](const std::string&) -> std::optional<std::string> { return std::nullopt; }));
        hid = Win32Bus::create(manager, host);
        // The HID bus must expose exactly one Bluetooth bus; the second test starts it by hand.
        ASSERT_EQ(hid->bluetooth_busses().size(), 1u);
        combiner = CombinerBus::create(manager, hid);
        pairing = PairingBus::create(manager, combiner);
        // The recorder subscribes before devices() is first called, so announcements made from
        // then on are logged.
        ASSERT_TRUE(plugs.subscribe(pairing, kDeliveryImmediate, "plugs"));
        pairing->devices();
        pairing->persistent_data_directory(folder.path().string() + "/");
    }

    // Runs every queued item. Only after a pass that ran nothing does it check kWaitLimit, then
    // wait up to 20 ms for one item. It returns true as soon as done holds.
    bool pump_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
        while (!done()) {
            if (queue.run_all() == 0) {
                if (std::chrono::steady_clock::now() > deadline) return false;
                queue.wait_for_size(1, std::chrono::milliseconds(20));
            }
        }
        return true;
    }

    PrivateDbus bus;
    std::unique_ptr<DbusConnection> control;
    // Shared by every fixture; see lasting_queue.
    ManualRunLoopQueue& queue = lasting_queue();
    TempFolder folder;
    std::shared_ptr<FakeUdevApi> udev = std::make_shared<FakeUdevApi>();
    std::shared_ptr<ConfigOnlyManager> manager = std::make_shared<ConfigOnlyManager>();
    std::shared_ptr<Win32Bus> hid;
    std::shared_ptr<CombinerBus> combiner;
    std::shared_ptr<PairingBus> pairing;
    PlugRecorder plugs;
};

TEST_F(BluezStackTest, APairedButAbsentDeviceIsListedAfterARestartAndFollowsItsRadio) {
    mock("AddAdapter", "ss", "hci0", "host");
    mock("AddDevice", "sss", "hci0", kMouseText);
    mock("PairDevice", "ssi", "hci0", kMouseText, 1408);
    {
        // paired.xml is written before the stack starts. It names the mouse by kMouseKey, with
        // radio /org/bluez/hci0.
        std::ofstream out(folder.path() / "paired.xml");
        out << "<devices><device path=\"0011:22:334455\" pid=\"1\" name=\"BT Mouse\" radio=\"/org/bluez/hci0\" "
               "interface=\"bluetooth\"/></devices>";
    }
    start_stack();
    ASSERT_TRUE(pump_until([&] { return plugs.log.size() >= 1; }));
    // The first announcement is the paired mouse, listed even though it is not connected.
    const auto device = plugs.log.entries()[0].device;
    EXPECT_EQ(device->path(), kMouseKey);
    EXPECT_EQ(device->name(), "BT Mouse");
    EXPECT_FALSE(device->connected());

    // The radio goes: the absent device is announced gone, and back with it.
    mock("RemoveAdapter", "s", "hci0");
    // Only the latest entry is compared, so the wait ends on the unplug even if other events came
    // before it.
    ASSERT_TRUE(pump_until([&] { return plugs.texts().back() == std::string("unplug ") + kMouseKey; }));
    mock("AddAdapter", "ss", "hci0", "host");
    ASSERT_TRUE(pump_until([&] { return plugs.texts().back() == std::string("plug ") + kMouseKey; }));
}

TEST_F(BluezStackTest, AResumeFromSleepReachesTheTopOfTheChain) {
    mock("AddAdapter", "ss", "hci0", "host");
    start_stack();
    // The Bluetooth bus starts (and with it the HID bus's thread) on the first query.
    ASSERT_TRUE(std::dynamic_pointer_cast<BluetoothMicrosoftBus>(hid->bluetooth_busses()[0])->lazy_start());
    // Emits PrepareForSleep from the logind mock. The av argument holds one boolean variant set to
    // false, the value that means waking.
    auto reply = control->call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock",
                               "EmitSignal", [](sd_bus_message* m) {
                                   return sd_bus_message_append(m, "sssav", "org.freedesktop.login1.Manager",
                                                                "PrepareForSleep", "b", 1, "b", 0);
                               });
    ASSERT_TRUE(reply.ok()) << reply.error;
    ASSERT_TRUE(pump_until([&] { return plugs.log.size() >= 1; }));
    // The whole log is one power entry with empty text after it, so nothing else reached the top
    // of the chain.
    EXPECT_EQ(plugs.texts(), std::vector<std::string>{"power "});
}

}  // namespace
}  // namespace devio::test
