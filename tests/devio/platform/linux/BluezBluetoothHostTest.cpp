/*
 * Tests BluezBluetoothHost against python3-dbusmock's bluez5 and logind templates on a private
 * dbus-daemon. The fixture spawns both mocks and drives them through its own control connection,
 * where mock() calls the template's methods. It builds the host with a connection factory and a
 * uevent reader that looks paths up in the uevents map. The test serves the host itself:
 * serve_until polls the host's descriptor and calls process until a condition holds. Meanwhile
 * Notices records each listener callback as a text line, which logged() searches. The cases cover
 * radios and devices coming and going, BlueZ dying and returning, uevent matching, sleep and
 * resume, and hosts with no bus or no BlueZ.
 */
#include "devio/platform/linux/BluezBluetoothHost.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "tests/support/Eventually.h"
#include "tests/support/PrivateDbus.h"

namespace devio {
namespace {

// Interface of the template's control methods, which mock() calls on the object "/".
constexpr const char* kMock = "org.bluez.Mock";
// The same address as kMouseText, as a number; the logged lines print it with std::to_string, so
// in decimal.
constexpr BluetoothAddress kMouse = 0x001122334455;
constexpr const char* kMouseText = "00:11:22:33:44:55";
// Object path the bluez5 template gives adapter "hci0"; the host names radios by these paths.
constexpr const char* kAdapter = "/org/bluez/hci0";

// Turns every callback into one line of log, so tests can wait for an exact line.
class Notices : public IBluetoothHostListener {
public:
    void onRadioArrival(const std::string& radio) override {
        log.push_back("radio+ " + radio);
        // What a listener asks first: which remembered devices the radio has.
        const auto host = ask.lock();
        const auto info = host ? host->deviceInfo(radio, kMouse) : HostResult<BluetoothDeviceInfo>::failure(0);
        // Logged only if the device is already known as paired while the radio's arrival is being
        // announced.
        if (info.ok() && info.value->paired) log.push_back("radio+ remembers " + std::to_string(kMouse));
    }
    void onRadioRemoval(const std::string& radio) override { log.push_back("radio- " + radio); }
    void onDeviceConnected(const std::string& radio, BluetoothAddress a, bool le) override {
        log.push_back("connected " + radio + " " + std::to_string(a) + (le ? " le" : ""));
    }
    void onDeviceDisconnected(const std::string& radio, BluetoothAddress a) override {
        log.push_back("disconnected " + radio + " " + std::to_string(a));
    }
    void onDeviceUnpaired(const std::string& radio, BluetoothAddress a) override {
        log.push_back("unpaired " + radio + " " + std::to_string(a));
    }
    std::vector<std::string> log;
    std::weak_ptr<IBluetoothHost> ask;
};

// BlueZ and logind mocked on a private bus; the host is served by the test
// as the HID monitor would serve it.
class BluezBluetoothHostTest : public ::testing::Test {
protected:
    // Skips when dbus-daemon or the dbusmock template is absent. It then starts BlueZ and logind
    // mocks, waiting each time until the bus name is owned, because spawning returns before the
    // mock has registered its name.
    void SetUp() override {
        if (!bus.available()) GTEST_SKIP() << "dbus-daemon is not installed";
        if (::access("/usr/lib/python3/dist-packages/dbusmock/templates/bluez5.py", R_OK) != 0) {
            GTEST_SKIP() << "python3-dbusmock is not installed";
        }
        std::string error;
        control = DbusConnection::openAddress(bus.address(), error);
        ASSERT_NE(control, nullptr) << error;
        start_bluez();
        ASSERT_GT(bus.spawn({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"}), 0);
        ASSERT_TRUE(test::eventually([&] { return has_owner("org.freedesktop.login1"); }));
    }

    // Keeps the pid so that a test can kill BlueZ and later start a fresh one.
    void start_bluez() {
        bluez = bus.spawn({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "bluez5"});
        ASSERT_GT(bluez, 0);
        ASSERT_TRUE(test::eventually([&] { return has_owner("org.bluez"); }));
    }

    // False either when the call fails or when the reply cannot be read as a boolean.
    bool has_owner(const char* name) {
        auto reply = control->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "NameHasOwner", [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", name); });
        int owned = 0;
        return reply.ok() && sd_bus_message_read_basic(reply.message.get(), 'b', &owned) >= 0 && owned != 0;
    }

    // Each character of the signature picks how the matching argument is appended: 'i' parses it
    // with stoi, and anything else sends it as a string. For example, PairDevice with "ssi" sends
    // "hci0", the address, and the int 1408. Appending stops at the first error.
    void mock(const char* method, const char* signature, const std::vector<std::string>& args) {
        auto reply = control->call("org.bluez", "/", kMock, method, [&](sd_bus_message* m) {
            int r = 0;
            for (std::size_t k = 0; k < args.size() && r >= 0; ++k) {
                if (signature[k] == 'i') {
                    // The int is built only so that its address can be passed to the call.
                    r = sd_bus_message_append_basic(m, 'i', std::make_unique<int>(std::stoi(args[k])).get());
                } else {
                    r = sd_bus_message_append_basic(m, 's', args[k].c_str());
                }
            }
            return r;
        });
        ASSERT_TRUE(reply.ok()) << method << ": " << reply.error;
    }

    // The factory opens a connection to the private bus whenever the host asks for one. The reader
    // gives the uevents entry for a path, or nullopt for a path not in the map. start receives
    // notices and writes any failure into problem.
    void start_host() {
        host = std::make_shared<BluezBluetoothHost>(
            [this](std::string& error) { return DbusConnection::openAddress(bus.address(), error); },
            [this](const std::string& path) -> std::optional<std::string> {
                const auto found = uevents.find(path);
                if (found == uevents.end()) return std::nullopt;
                return found->second;
            });
        host->open();
        std::string problem;
        ASSERT_TRUE(host->start(notices, problem).ok()) << problem;
    }

    // Serves the host until the condition holds.
    bool serve_until(const std::function<bool()>& done) {
        // Each try waits up to 1 ms for the events the host asks for, then calls process whether
        // or not poll saw anything, adding any monitor events to monitor_events.
        return test::eventually([&] {
            pollfd fd{host->fd(), host->events(), 0};
            ::poll(&fd, 1, 1);
            host->process(monitor_events);
            return done();
        });
    }
    bool logged(const std::string& line) {
        return std::find(notices->log.begin(), notices->log.end(), line) != notices->log.end();
    }

    test::PrivateDbus bus;
    pid_t bluez = -1;
    std::unique_ptr<DbusConnection> control;
    std::shared_ptr<BluezBluetoothHost> host;
    std::shared_ptr<Notices> notices = std::make_shared<Notices>();
    // Uevent text keyed by sysfs path, as the host's reader sees it.
    std::map<std::string, std::string> uevents;
    std::vector<HidMonitorEvent> monitor_events;
};

TEST_F(BluezBluetoothHostTest, FollowsRadiosAndAPairedDeviceConnectingDisconnectingAndUnpairing) {
    mock("AddAdapter", "ss", {"hci0", "host"});
    start_host();
    EXPECT_EQ(host->radios(), std::vector<std::string>{kAdapter});  // present at start: no notice needed

    mock("AddDevice", "sss", {"hci0", kMouseText, "BT Mouse"});
    // The third argument goes through the 'i' branch of mock() as the int 1408.
    mock("PairDevice", "ssi", {"hci0", kMouseText, "1408"});
    ASSERT_TRUE(serve_until([&] {
        const auto info = host->deviceInfo(kAdapter, kMouse);
        return info.ok() && info.value->paired;
    }));
    EXPECT_EQ(host->deviceInfo(kAdapter, kMouse).value->name, "BT Mouse");
    EXPECT_FALSE(host->deviceInfo(kAdapter, kMouse).value->connected);
    // An address on a radio that does not exist is a failure, not an unpaired device.
    EXPECT_FALSE(host->deviceInfo("/org/bluez/hci9", kMouse).ok());

    mock("ConnectDevice", "ss", {"hci0", kMouseText});
    ASSERT_TRUE(serve_until([&] { return logged("connected /org/bluez/hci0 " + std::to_string(kMouse)); }));
    EXPECT_TRUE(host->deviceInfo(kAdapter, kMouse).value->connected);

    mock("DisconnectDevice", "ss", {"hci0", kMouseText});
    ASSERT_TRUE(serve_until([&] { return logged("disconnected /org/bluez/hci0 " + std::to_string(kMouse)); }));

    // Unpairing in BlueZ removes the device object.
    auto reply = control->call("org.bluez", kAdapter, "org.bluez.Adapter1", "RemoveDevice", [](sd_bus_message* m) {
        return sd_bus_message_append(m, "o", "/org/bluez/hci0/dev_00_11_22_33_44_55");
    });
    ASSERT_TRUE(reply.ok()) << reply.error;
    ASSERT_TRUE(serve_until([&] { return logged("unpaired /org/bluez/hci0 " + std::to_string(kMouse)); }));
    // The device is still reported for the radio after unpairing, just no longer as paired.
    EXPECT_FALSE(host->deviceInfo(kAdapter, kMouse).value->paired);

    mock("AddAdapter", "ss", {"hci1", "host"});
    // An adapter added after start is announced through onRadioArrival, unlike hci0.
    ASSERT_TRUE(serve_until([&] { return logged("radio+ /org/bluez/hci1"); }));
    mock("RemoveAdapter", "s", {"hci1"});
    ASSERT_TRUE(serve_until([&] { return logged("radio- /org/bluez/hci1"); }));
    EXPECT_EQ(host->radios(), std::vector<std::string>{kAdapter});
}

TEST_F(BluezBluetoothHostTest, BluezStoppingDropsItsRadiosAndItsReturnFindsThemAgain) {
    mock("AddAdapter", "ss", {"hci0", "host"});
    mock("AddDevice", "sss", {"hci0", kMouseText, "BT Mouse"});
    mock("PairDevice", "ssi", {"hci0", kMouseText, "1408"});
    mock("ConnectDevice", "ss", {"hci0", kMouseText});
    start_host();
    ASSERT_TRUE(serve_until([&] {
        const auto info = host->deviceInfo(kAdapter, kMouse);
        return info.ok() && info.value->connected;
    }));

    // Killed, as a crash would: BlueZ says nothing of its objects.
    bus.kill(bluez);
    ASSERT_TRUE(serve_until([&] { return logged("radio- " + std::string(kAdapter)); }));
    EXPECT_TRUE(logged("disconnected /org/bluez/hci0 " + std::to_string(kMouse)));
    EXPECT_FALSE(logged("unpaired /org/bluez/hci0 " + std::to_string(kMouse)));  // BlueZ keeps its pairings
    EXPECT_TRUE(host->radios().empty());
    // With the radio gone, the device cannot be looked up at all.
    EXPECT_FALSE(host->deviceInfo(kAdapter, kMouse).ok());

    // The new mock starts with no adapters, so hci0 must be added again before it can be
    // announced.
    start_bluez();
    mock("AddAdapter", "ss", {"hci0", "host"});
    ASSERT_TRUE(serve_until([&] { return logged("radio+ " + std::string(kAdapter)); }));
    EXPECT_EQ(host->radios(), std::vector<std::string>{kAdapter});
    std::string problem;
    // start succeeds again once BlueZ has returned.
    EXPECT_TRUE(host->start(notices, problem).ok()) << problem;
}

TEST_F(BluezBluetoothHostTest, ARadioThatComesIsAnnouncedWithTheDevicesItRemembers) {
    start_host();
    // Set after start, so only radios that arrive later make the listener query the host.
    notices->ask = host;
    // As BlueZ starting or an adapter plugged in: the radio's signal, then
    // those of its remembered devices, which may reach us in a later read
    // (here: sent a moment later, while BlueZ is still busy).
    auto reply = control->call("org.bluez", "/", "org.freedesktop.DBus.Mock", "AddMethod", [](sd_bus_message* m) {
        return sd_bus_message_append(
            m, "sssss", kMock, "AddRemembering", "", "",
            "self.AddAdapter('hci0', 'host'); self.connection.flush(); time.sleep(0.2); "
            "self.AddDevice('hci0', '00:11:22:33:44:55', 'BT Mouse'); "
            "self.PairDevice('hci0', '00:11:22:33:44:55', 1408)");
    });
    ASSERT_TRUE(reply.ok()) << reply.error;
    // Called from another thread: the host is served meanwhile.
    std::thread caller([&] { mock("AddRemembering", "", {}); });
    const bool arrived = serve_until([&] { return logged("radio+ " + std::string(kAdapter)); });
    caller.join();
    ASSERT_TRUE(arrived);
    EXPECT_TRUE(logged("radio+ remembers " + std::to_string(kMouse)));
}

TEST_F(BluezBluetoothHostTest, AnAdapterThatGoesTakesItsDevicesWithoutUnpairingThem) {
    mock("AddAdapter", "ss", {"hci0", "host"});
    mock("AddDevice", "sss", {"hci0", kMouseText, "BT Mouse"});
    mock("PairDevice", "ssi", {"hci0", kMouseText, "1408"});
    start_host();
    ASSERT_TRUE(serve_until([&] {
        const auto info = host->deviceInfo(kAdapter, kMouse);
        return info.ok() && info.value->paired;
    }));
    // As BlueZ stopping or the adapter unplugged: the device's object goes
    // first, its adapter's in the same breath.
    auto reply = control->call("org.bluez", "/", "org.freedesktop.DBus.Mock", "AddMethod", [](sd_bus_message* m) {
        // Removes the device object and then the adapter within one call, so both removals arrive
        // close together.
        return sd_bus_message_append(m, "sssss", kMock, "RemoveAll", "", "",
                                     "self.RemoveObject('/org/bluez/hci0/dev_00_11_22_33_44_55'); "
                                     "self.RemoveAdapter('hci0')");
    });
    ASSERT_TRUE(reply.ok()) << reply.error;
    mock("RemoveAll", "", {});
    ASSERT_TRUE(serve_until([&] { return logged("radio- " + std::string(kAdapter)); }));
    // Losing the adapter reports the radio's removal but never an unpairing.
    EXPECT_FALSE(logged("unpaired /org/bluez/hci0 " + std::to_string(kMouse))) << "BlueZ keeps its pairings";
}

TEST_F(BluezBluetoothHostTest, TiesABluetoothHidNodeToItsDeviceByItsUevent) {
    mock("AddAdapter", "ss", {"hci0", "host"});
    mock("AddDevice", "sss", {"hci0", kMouseText, "BT Mouse"});
    mock("PairDevice", "ssi", {"hci0", kMouseText, "1408"});
    // Only this node links to the mouse: its HID_ID starts with bus 0005 and its HID_UNIQ is the
    // mouse's address, while HID_PHYS, a different address, is not used for the match.
    uevents["/sys/bt/hidraw0"] =
        "DRIVER=hid-generic\nHID_ID=0005:00001209:00000001\nHID_NAME=BT Mouse\nHID_PHYS=00:01:02:03:04:05\n"
        "HID_UNIQ=00:11:22:33:44:55\n";
    // The same address, but on bus 0003, gives no link.
    uevents["/sys/usb/hidraw1"] = "HID_ID=0003:00001209:00000001\nHID_UNIQ=00:11:22:33:44:55\n";
    // A bus 0005 node whose HID_UNIQ is not an address gives no link.
    uevents["/sys/bt/hidraw2"] = "HID_ID=0005:00001209:00000001\nHID_UNIQ=not an address\n";
    start_host();
    const auto link = host->deviceForHidPath("/sys/bt/hidraw0");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->address, kMouse);
    EXPECT_EQ(link->radio, kAdapter);
    EXPECT_FALSE(link->lowEnergy);
    EXPECT_FALSE(host->deviceForHidPath("/sys/usb/hidraw1"));
    EXPECT_FALSE(host->deviceForHidPath("/sys/bt/hidraw2"));
    // A path missing from the map makes the reader return nullopt, which also gives no link.
    EXPECT_FALSE(host->deviceForHidPath("/sys/gone/hidraw3"));
}

// Emits PrepareForSleep(true) and then PrepareForSleep(false) from the logind mock, each as a
// signal carrying one boolean.
TEST_F(BluezBluetoothHostTest, ResumeFromSleepIsAMonitorEventAndGoingToSleepIsNot) {
    start_host();
    for (const int sleeping : {1, 0}) {
        auto reply = control->call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock",
                                   "EmitSignal", [&](sd_bus_message* m) {
                                       return sd_bus_message_append(m, "sssav", "org.freedesktop.login1.Manager",
                                                                    "PrepareForSleep", "b", 1, "b", sleeping);
                                   });
        ASSERT_TRUE(reply.ok()) << reply.error;
    }
    ASSERT_TRUE(serve_until([&] { return !monitor_events.empty(); }));
    // The round trip after both signals: nothing else is on its way.
    control->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId");
    // Runs one more process() after that round trip, so a second event would have shown up by now.
    host->process(monitor_events);
    // Exactly one event: the resume produces PowerResume, and going to sleep produces none.
    ASSERT_EQ(monitor_events.size(), 1u);
    EXPECT_EQ(monitor_events[0].kind, HidMonitorEventKind::PowerResume);
}

TEST(BluezBluetoothHostNoStack, NoSystemBusMeansNoRadioAndAReason) {
    // A factory that always fails, as when no system bus can be reached.
    BluezBluetoothHost host([](std::string& error) {
        error = "cannot connect to the system bus: No such file or directory";
        return nullptr;
    }, {});
    host.open();
    // With no connection there is no descriptor to poll.
    EXPECT_LT(host.fd(), 0);
    std::string problem;
    EXPECT_FALSE(host.start(std::make_shared<Notices>(), problem).ok());
    // The factory's error text ends up in start's problem.
    EXPECT_NE(problem.find("system bus"), std::string::npos);
    EXPECT_TRUE(host.radios().empty());
}

// Unlike the other fixture tests, BlueZ is stopped here before the host is built.
TEST_F(BluezBluetoothHostTest, ABusWithoutBluezMeansNoRadioUntilBluezStarts) {
    bus.kill(bluez);
    ASSERT_TRUE(test::eventually([&] { return !has_owner("org.bluez"); }));
    host = std::make_shared<BluezBluetoothHost>(
        [this](std::string& error) { return DbusConnection::openAddress(bus.address(), error); },
        BluezBluetoothHost::UeventReader{});
    host->open();
    std::string problem;
    // start fails and names BlueZ, yet the host keeps watching the bus, so the adapter added below
    // is still announced and start then succeeds.
    EXPECT_FALSE(host->start(notices, problem).ok());
    EXPECT_NE(problem.find("BlueZ"), std::string::npos) << problem;
    EXPECT_TRUE(host->radios().empty());

    start_bluez();
    mock("AddAdapter", "ss", {"hci0", "host"});
    ASSERT_TRUE(serve_until([&] { return logged("radio+ " + std::string(kAdapter)); }));
    EXPECT_EQ(host->radios(), std::vector<std::string>{kAdapter});
    EXPECT_TRUE(host->start(notices, problem).ok()) << problem;
}

}  // namespace
}  // namespace devio
