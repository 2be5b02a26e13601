/*
 * Tests PairingBus, the outermost filter of a stack in which a Win32Bus feeds a CombinerBus.
 * PairingBus keeps Bluetooth devices listed while the host stack says they are paired, and records
 * them in paired.xml under the persistent data directory. Each test builds a Stack over a
 * simulated host, subscribes a PlugRecorder, lists devices once and then sets the directory. It
 * drives events by pumping one shared manual run-loop queue until a condition holds. Wired devices
 * pass through and are never stored. Paired ones keep one device object across disconnects,
 * reconnects, restarts and radio removal, and a pairing that is gone removes them from both the
 * list and the file.
 */
#include "devio/hardware/PairingBus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>

#include "devio/base/ConfigItem.h"
#include "devio/base/ThreadError.h"
#include "devio/hardware/CombinerBus.h"
#include "devio/hardware/PairedDevicesFile.h"
#include "devio/hardware/Win32Bus.h"
#include "sim/SimHost.h"
#include "tests/support/ConfigOnlyManager.h"
#include "tests/support/HardwareRecorders.h"
#include "tests/support/HidTestModel.h"
#include "tests/support/ManualRunLoopQueue.h"
#include "tests/support/TempFolder.h"

namespace devio::test {
namespace {

// Never destroyed: the bus thread may let go of the last bus (and with it
// its run-loop subscriptions) after a test has ended.
ManualRunLoopQueue& lasting_queue() {
    static ManualRunLoopQueue* const queue = new ManualRunLoopQueue;
    // Every fetch makes this call with null arguments, the same call the fixture destructor makes,
    // so each test sees the queue cleared the same way.
    queue->remove_runloop_events(nullptr, nullptr);
    return *queue;
}

// The key is the address's twelve hex digits split 4:2:6, so 0x001122334455 becomes
// "0011:22:334455". Paired devices use this text as their path.
constexpr BluetoothAddress kMouse = 0x001122334455;
constexpr const char* kMouseKey = "0011:22:334455";
constexpr const char* kRadio = "sim#bluetooth#hci0";

class ConnectRecorder : public Subscriber<IHardwareDevice::Connect> {
public:
    ~ConnectRecorder() override { unsubscribe_all(); }
    // Connects and disconnects are kept as strings in arrival order, so a test can compare the
    // whole sequence.
    void onConnect(std::shared_ptr<IHardwareDevice>) override { log.add("connect"); }
    void onDisconnect(std::shared_ptr<IHardwareDevice>) override { log.add("disconnect"); }
    EventLog<std::string> log;
};

// One host's stack: the HID bus with its Bluetooth bus, the combiner and
// the pairing filter, over a simulated host with one radio and the mouse
// paired to it (not connected).
struct Stack {
    // Bluetooth is switched on in the configuration before any bus is created. Each bus then wraps
    // the one made before it: HID, then combiner, then pairing. Without a radio, the mouse is
    // paired to a radio the host does not have.
    explicit Stack(bool with_radio = true) {
        manager->set(kConfigBluetoothActive, true);
        sim = std::make_shared<sim::SimHost>(no_devices());
        bluetooth = sim->enableBluetooth();
        if (with_radio) bluetooth->addRadio(kRadio);
        bluetooth->pair(kMouse, kRadio, "BT Mouse", false);
        hid = Win32Bus::create(manager, sim);
        combiner = CombinerBus::create(manager, hid);
        pairing = PairingBus::create(manager, combiner);
    }
    // The recorder is unsubscribed first, then the buses are released in the reverse of their
    // creation order.
    ~Stack() {
        plugs.unsubscribe_all();
        pairing.reset();
        combiner.reset();
        hid.reset();
    }
    // An empty scenario means the host starts with nothing plugged, so every device in a test
    // comes from an explicit plug or connect.
    static sim::Scenario no_devices() {
        sim::Scenario s;
        s.devices.clear();
        return s;
    }

    std::shared_ptr<ConfigOnlyManager> manager = std::make_shared<ConfigOnlyManager>();
    std::shared_ptr<sim::SimHost> sim;
    std::shared_ptr<sim::SimBluetoothHost> bluetooth;
    std::shared_ptr<Win32Bus> hid;
    std::shared_ptr<CombinerBus> combiner;
    std::shared_ptr<PairingBus> pairing;
    PlugRecorder plugs;
};

class PairingBusTest : public ::testing::Test {
protected:
    ~PairingBusTest() override {
        // The stack goes first so that events it queues while being torn down are also removed
        // from the lasting queue.
        stack.reset();
        queue.remove_runloop_events(nullptr, nullptr);
    }

    // The directory is set last, after the first listing. Setting it is when the file is read and
    // written, as the nameless-device test shows by setting it only after the device is tracked.
    void start(bool with_radio = true) {
        stack = std::make_unique<Stack>(with_radio);
        ASSERT_TRUE(stack->plugs.subscribe(stack->pairing, kDeliveryImmediate, "plugs"));
        stack->pairing->devices();
        stack->pairing->persistent_data_directory(folder.path().string() + "/");
    }

    // Events are run until the condition holds. The deadline is checked only when a pass ran
    // nothing, and then the loop waits up to 20 ms for one event, so a queue that keeps producing
    // work never times out in the middle of a run.
    bool pump_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (queue.run_all() == 0) {
                if (std::chrono::steady_clock::now() > deadline) return false;
                queue.wait_for_size(1, std::chrono::milliseconds(20));
            }
        }
        return true;
    }

    // Returns the whole of paired.xml, or an empty string when it cannot be opened.
    std::string file_text() {
        std::ifstream in(folder.path() / "paired.xml");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (const auto& d : stack->pairing->devices()) out.push_back(d->path());
        return out;
    }

    // Precondition: at least one plug event has been recorded.
    std::shared_ptr<IHardwareDevice> last_plugged() { return stack->plugs.log.entries().back().device; }

    ManualRunLoopQueue& queue = lasting_queue();
    TempFolder folder;
    std::unique_ptr<Stack> stack;
};

TEST_F(PairingBusTest, AWiredDevicePassesThroughAndIsNeverRemembered) {
    start();
    const auto serial = stack->sim->plug(HidTestModel::vendor());
    ASSERT_TRUE(pump_until([&] { return stack->plugs.log.size() == 1; }));
    const auto device = last_plugged();
    EXPECT_EQ(device->bus_type(), kBusTypeHost);
    EXPECT_TRUE(device->connected());
    const std::string path = device->path();
    // A wired device keeps its HID node path, unlike a paired one, whose path is its address key.
    EXPECT_EQ(path.find("sim#hid#"), 0u) << path;

    ASSERT_TRUE(stack->sim->unplug(serial));
    ASSERT_TRUE(pump_until([&] { return stack->plugs.log.size() == 2; }));
    EXPECT_EQ(stack->plugs.texts(), (std::vector<std::string>{"plug " + path, "unplug " + path}));
    EXPECT_TRUE(listed().empty());
    // Passing through means the file never gains a device element, even after the device came and
    // went.
    EXPECT_EQ(file_text().find("<device "), std::string::npos) << file_text();
}

TEST_F(PairingBusTest, APairedDeviceStaysListedWhileAwayAndComesBackOnTheSameEntry) {
    start();
    ASSERT_NE(stack->bluetooth->connect(kMouse, HidTestModel::vendor()), 0u);
    ASSERT_TRUE(pump_until([&] { return stack->plugs.log.size() == 1; }));
    const auto device = last_plugged();
    // The path is the address key rather than the HID node path, so it stays the same across new
    // nodes.
    EXPECT_EQ(device->path(), kMouseKey);
    EXPECT_EQ(device->bus_type(), kBusTypeBluetooth);
    EXPECT_EQ(device->name(), "BT Mouse");
    ConnectRecorder connects;
    ASSERT_TRUE(connects.subscribe(device, kDeliveryImmediate, "connects"));
    EXPECT_TRUE(device->connected());
    ASSERT_TRUE(device->open());
    ReadRecorder reads;  // a device is written to while somebody reads it
    ASSERT_TRUE(reads.subscribe(device, kDeliveryImmediate, "reads"));
    // This blocking write succeeds only because a reader is subscribed; the device tests show a
    // blocking write refused without a running read thread.
    EXPECT_TRUE(device->write(std::vector<Byte>(20, 0x11), true)) << thread_error().err;
    // Connecting a paired device writes its entry at once, with the name taken from the pairing
    // and the radio it is paired to.
    EXPECT_NE(file_text().find("path=\"0011:22:334455\" pid=\"1\" name=\"BT Mouse\" radio=\"sim#bluetooth#hci0\" "
                               "interface=\"bluetooth\""),
              std::string::npos)
        << file_text();

    stack->bluetooth->disconnect(kMouse);
    // A disconnect reaches the device's own connect subscribers and produces no unplug on the bus.
    ASSERT_TRUE(pump_until([&] { return connects.log.size() == 1; }));
    EXPECT_EQ(connects.log.entries(), std::vector<std::string>{"disconnect"});
    EXPECT_FALSE(device->connected());
    // The fast event already refuses writes.
    EXPECT_FALSE(device->write(std::vector<Byte>(20, 0x11), true));
    EXPECT_EQ(thread_error().err, NotConnected);
    EXPECT_EQ(listed(), std::vector<std::string>{kMouseKey});
    EXPECT_EQ(stack->plugs.log.size(), 1u);  // no removal while paired

    // A new node with another path: the same entry gets its channel back.
    ASSERT_NE(stack->bluetooth->connect(kMouse, HidTestModel::vendor()), 0u);
    // Waits for both the connect event and the connected state, since the test reads both next.
    ASSERT_TRUE(pump_until([&] { return connects.log.size() >= 2 && device->connected(); }));
    EXPECT_EQ(connects.log.entries().back(), "connect");
    EXPECT_EQ(listed(), std::vector<std::string>{kMouseKey});
    // Reads of the new node reach the old subscriber.
    const std::size_t before = reads.log.size();
    ASSERT_TRUE(device->open());
    EXPECT_TRUE(device->write(std::vector<Byte>(20, 0x11), true)) << thread_error().err;
    // Reads reach the old subscriber through the same device object, now bound to the new node.
    EXPECT_TRUE(reads.log.wait_for(before + 1));
}

TEST_F(PairingBusTest, UnpairingRemovesTheDeviceAndForgetsIt) {
    start();
    ASSERT_NE(stack->bluetooth->connect(kMouse, HidTestModel::vendor()), 0u);
    ASSERT_TRUE(pump_until([&] { return stack->plugs.log.size() == 1; }));
    stack->bluetooth->unpair(kMouse);
    ASSERT_TRUE(pump_until([&] { return stack->plugs.log.size() >= 2; }));
    EXPECT_EQ(stack->plugs.log.entries()[1].kind, "unplug");
    EXPECT_EQ(stack->plugs.log.entries()[1].path, kMouseKey);
    EXPECT_TRUE(pump_until([&] { return listed().empty(); }));
    EXPECT_EQ(file_text().find("<device "), std::string::npos) << file_text();
}

TEST_F(PairingBusTest, APairedButAbsentDeviceIsListedAfterARestartFromTheFile) {
    start();
    ASSERT_NE(stack->bluetooth->connect(kMouse, HidTestModel::vendor()), 0u);
    ASSERT_TRUE(pump_until([&] { return stack->plugs.log.size() == 1; }));
    stack->bluetooth->disconnect(kMouse);
    // Waits until the device object itself reports the disconnect, then drains the queue so the
    // file is complete before the stack is replaced.
    ASSERT_TRUE(pump_until([&] { return !last_plugged()->connected(); }));
    queue.run_all();

    // A new run: the stack knows the pairing, the device is switched off.
    start();
    // The new stack has a fresh recorder, so its one entry is the plug of the remembered device.
    ASSERT_TRUE(pump_until([&] { return stack->plugs.log.size() == 1; }));
    const auto device = last_plugged();
    EXPECT_EQ(device->path(), kMouseKey);
    EXPECT_EQ(device->pid(), kTargetApplicationPid);
    EXPECT_FALSE(device->connected());
    EXPECT_EQ(listed(), std::vector<std::string>{kMouseKey});

    // Its connection arrives: the same device, now connected.
    ConnectRecorder connects;
    ASSERT_TRUE(connects.subscribe(device, kDeliveryImmediate, "connects"));
    ASSERT_NE(stack->bluetooth->connect(kMouse, HidTestModel::vendor()), 0u);
    ASSERT_TRUE(pump_until([&] { return device->connected(); }));
    EXPECT_EQ(connects.log.entries(), std::vector<std::string>{"connect"});
    // Reconnecting reuses the listed object and adds no second plug.
    EXPECT_EQ(stack->plugs.log.size(), 1u);
}

TEST_F(PairingBusTest, ARememberedDeviceWhosePairingIsGoneIsDropped) {
    start();
    ASSERT_NE(stack->bluetooth->connect(kMouse, HidTestModel::vendor()), 0u);
    ASSERT_TRUE(pump_until([&] { return stack->plugs.log.size() == 1; }));
    // The first run leaves the mouse stored in the file. The next stack is built by hand so the
    // pairing can be removed before any listing or file read.
    stack.reset();
    queue.remove_runloop_events(nullptr, nullptr);

    stack = std::make_unique<Stack>();
    stack->bluetooth->unpair(kMouse);
    ASSERT_TRUE(stack->plugs.subscribe(stack->pairing, kDeliveryImmediate, "plugs"));
    stack->pairing->devices();
    stack->pairing->persistent_data_directory(folder.path().string() + "/");
    // Loading the file finds an entry with no matching pairing, drops it, and rewrites the file
    // without it.
    queue.run_all();
    EXPECT_EQ(stack->plugs.log.size(), 0u);
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(file_text().find("<device "), std::string::npos) << file_text();
}

// A device tracked without a name takes the name the file remembers for it.
TEST_F(PairingBusTest, ATrackedDeviceWithoutANameTakesTheRememberedOne) {
    {
        // The file is written before any stack exists, so it is there when the directory is set.
        std::ofstream out(folder.path() / "paired.xml");
        out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<devices>\n\t<device path=\"" << kMouseKey
            << "\" pid=\"1\" name=\"Saved Mouse\" radio=\"" << kRadio << "\" interface=\"bluetooth\"/>\n</devices>\n";
    }
    stack = std::make_unique<Stack>();
    // Pairing again with an empty name replaces the name the Stack constructor gave.
    stack->bluetooth->pair(kMouse, kRadio, "", false);  // the stack knows no name for it
    ASSERT_TRUE(stack->plugs.subscribe(stack->pairing, kDeliveryImmediate, "plugs"));
    stack->pairing->devices();
    auto nameless = HidTestModel::vendor();
    // With an empty product string, the HID node offers no name either, so the device starts
    // nameless.
    nameless->set_product_string(u"");
    ASSERT_NE(stack->bluetooth->connect(kMouse, nameless), 0u);
    ASSERT_TRUE(pump_until([&] { return stack->plugs.log.size() == 1; }));
    ASSERT_EQ(last_plugged()->name(), "");

    // Setting the directory after the device is tracked fills the empty name from the file and
    // writes it back.
    stack->pairing->persistent_data_directory(folder.path().string() + "/");
    EXPECT_EQ(last_plugged()->name(), "Saved Mouse");
    EXPECT_NE(file_text().find("name=\"Saved Mouse\""), std::string::npos) << file_text();
}

TEST_F(PairingBusTest, ADamagedFileLoadsNothingAndIsReplacedByTheNextWrite) {
    {
        std::ofstream out(folder.path() / "paired.xml");
        // The pid "zz" is not hexadecimal and the root is never closed, so parse refuses the whole
        // file.
        out << "<devices><device path=\"0011:22:334455\" pid=\"zz\" name=\"x\" radio=\"r\" interface=\"bluetooth\"/>";
    }
    start();
    queue.run_all();
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(stack->plugs.log.size(), 0u);
    std::string problem;
    // The damaged file was already overwritten: it now parses to an empty list.
    const auto entries = PairedDevicesFile::parse(file_text(), problem);
    ASSERT_TRUE(entries) << problem << "\n" << file_text();
    EXPECT_TRUE(entries->empty());
}

TEST_F(PairingBusTest, ARadioThatLeavesHidesItsAbsentDevicesAndShowsThemWhenItReturns) {
    start();
    ASSERT_NE(stack->bluetooth->connect(kMouse, HidTestModel::vendor()), 0u);
    ASSERT_TRUE(pump_until([&] { return stack->plugs.log.size() == 1; }));
    // Removing the radio ends the node too.
    stack->bluetooth->removeRadio(kRadio);
    // The node's removal and the radio's may each announce it gone.
    ASSERT_TRUE(pump_until([&] { return stack->plugs.log.size() >= 2 && listed().empty(); }));
    // Drains any later unplug, so the loop below sees every event the removal caused.
    queue.run_all();
    const auto after_removal = stack->plugs.texts();
    // Entry 0 is the first plug; every later entry, however many there are, must be an unplug of
    // the mouse.
    for (std::size_t k = 1; k < after_removal.size(); ++k) {
        EXPECT_EQ(after_removal[k], std::string("unplug ") + kMouseKey);
    }
    // Hidden is not forgotten: the entry stays in the file while the radio is gone.
    EXPECT_NE(file_text().find(kMouseKey), std::string::npos);  // still paired

    stack->bluetooth->addRadio(kRadio);
    // The device must come back as a plug, and it must be the newest event.
    ASSERT_TRUE(pump_until([&] { return stack->plugs.texts().back() == std::string("plug ") + kMouseKey; }));
    EXPECT_EQ(listed(), std::vector<std::string>{kMouseKey});
}

TEST_F(PairingBusTest, WithoutABluetoothStackWiredDevicesWorkAsBefore) {
    stack = std::make_unique<Stack>();
    // The Bluetooth stack is marked absent before anything subscribes or lists. start() is not
    // used, so no directory is set.
    stack->bluetooth->setStackPresent(false);
    ASSERT_TRUE(stack->plugs.subscribe(stack->pairing, kDeliveryImmediate, "plugs"));
    EXPECT_TRUE(listed().empty());
    stack->sim->plug(HidTestModel::vendor());
    ASSERT_TRUE(pump_until([&] { return stack->plugs.log.size() == 1; }));
    EXPECT_TRUE(last_plugged()->connected());
    EXPECT_EQ(listed().size(), 1u);
}

TEST_F(PairingBusTest, APowerChangeOfTheInnerBusIsPassedOn) {
    start();
    // Calls the bus's power callback directly, as its inner bus would, and expects it to be raised
    // to subscribers as a power event.
    stack->pairing->onPowerChange(false);
    ASSERT_TRUE(pump_until([&] { return stack->plugs.log.size() == 1; }));
    EXPECT_EQ(stack->plugs.log.entries()[0].kind, "power");
}

}  // namespace
}  // namespace devio::test
