/*
 * Tests Win32Bus over the simulated HID host. It checks how the bus lists vendor nodes, how it
 * turns hot plug and device-change messages into plug and unplug events, and that every message is
 * forwarded to secondary buses. It also checks how failures to start the notification source are
 * reported, and that a removal closes a tracked handle. HidSimFixture's start, given an optional
 * node layout and scenario, provides sim and bus. Results are watched through PlugRecorder, the
 * thread error and the DeviceManager's unreported-error event.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "devio/manager/DeviceManager.h"
#include "devio/base/ThreadError.h"
#include "tests/support/ForwardingHidHost.h"
#include "tests/support/HardwareRecorders.h"
#include "tests/support/HidSimFixture.h"

namespace devio::test {
namespace {

using sim::NodeLayout;

class Win32BusTest : public HidSimFixture {};

class RecordingSecondaryBus : public IHardwareSecondaryBus {
public:
    std::vector<std::shared_ptr<IHardwareDevice>> devices() override { return {}; }
    void process_wm_devicechange(unsigned event, const DeviceChangeHeader* header) override {
        std::lock_guard lock(mutex);
        seen.push_back({event, header ? header->path : std::string("<none>")});
    }
    std::mutex mutex;
    std::vector<std::pair<unsigned, std::string>> seen;
};

struct ListCase {
    const char* name;
    NodeLayout layout;
    std::size_t count;
};

// The Interface layout exposes one node for the mouse's vendor interface, and the Collections
// layout exposes one node per collection, giving 2. All are on interface mi_01 and are listed
// without being opened.
TEST_F(Win32BusTest, DevicesListsTheVendorNodesClosed) {
    const ListCase cases[] = {
        {"one node per interface", NodeLayout::Interface, 1},
        {"one node per collection", NodeLayout::Collections, 2},
    };
    for (const auto& c : cases) {
        sim::Scenario scenario;
        start(c.layout, scenario);
        sim->plug(sim::SimHost::makeModel(sim::DeviceKind::Mouse, std::make_shared<sim::Scenario>(scenario)));
        const auto devices = bus->devices();
        ASSERT_EQ(devices.size(), c.count) << c.name;
        for (const auto& device : devices) {
            EXPECT_NE(device->path().find("mi_01"), std::string::npos) << c.name;
            EXPECT_FALSE(std::dynamic_pointer_cast<Win32Device>(device)->is_open()) << c.name;
            EXPECT_EQ(device->pid(), kTargetApplicationPid) << c.name;
        }
    }
}

TEST_F(Win32BusTest, NoDevicesClearsTheErrorAndAHostFailureIsReported) {
    // A stale Failure is set first, so the check shows that an empty listing clears the error
    // itself.
    start();
    set_thread_error(Failure);
    EXPECT_TRUE(bus->devices().empty());
    EXPECT_EQ(thread_error().err, NoError);

    sim::Scenario failing;
    // The host's enumeration error code is passed through unchanged as sys, under HostCallFailed.
    failing.enumerateError = 5;
    start(NodeLayout::Interface, failing);
    EXPECT_TRUE(bus->devices().empty());
    EXPECT_EQ(thread_error().err, HostCallFailed);
    EXPECT_EQ(thread_error().sys, 5u);
}

TEST_F(Win32BusTest, HotPlugProducesPlugAndUnplugWithFreshDevices) {
    start();
    PlugRecorder plugs;
    ASSERT_TRUE(plugs.subscribe(bus, kDeliveryImmediate, "plugs"));
    const auto serial = sim->plug(HidTestModel::vendor());
    const std::string path = node_of(serial);
    ASSERT_TRUE(plugs.log.wait_for(1));
    ASSERT_TRUE(sim->unplug(serial));
    ASSERT_TRUE(plugs.log.wait_for(2));
    EXPECT_EQ(plugs.texts(), (std::vector<std::string>{"plug " + path, "unplug " + path}));
    const auto events = plugs.log.entries();
    // Plug and unplug each carry a new device object, and the unplug's object is never opened.
    EXPECT_NE(events[0].device, events[1].device);
    EXPECT_FALSE(std::dynamic_pointer_cast<Win32Device>(events[1].device)->is_open());
}

struct ChangeCase {
    const char* name;
    unsigned event;
    bool hid;
    const char* expected;  // "" when the bus produces nothing
};

TEST_F(Win32BusTest, DeviceChangeMessagesAreHandledAndForwarded) {
    // A failed query-remove counts as the device staying, so it is raised as a plug. Each removal
    // step raises an unplug. Other interface classes and an unhandled event code raise nothing.
    const ChangeCase cases[] = {
        {"HID arrival", kDeviceArrival, true, "plug sim#hid#x"},
        {"query remove failed is an arrival", kDeviceQueryRemoveFailed, true, "plug sim#hid#x"},
        {"query remove", kDeviceQueryRemove, true, "unplug sim#hid#x"},
        {"remove pending", kDeviceRemovePending, true, "unplug sim#hid#x"},
        {"remove complete", kDeviceRemoveComplete, true, "unplug sim#hid#x"},
        {"arrival of another interface class", kDeviceArrival, false, ""},
        {"removal of another interface class", kDeviceRemoveComplete, false, ""},
        {"another event", 0x8006, true, ""},
    };
    start();
    auto secondary = std::make_shared<RecordingSecondaryBus>();
    bus->add_secondary_bus(secondary);
    ASSERT_EQ(bus->secondary_busses().size(), 1u);
    PlugRecorder plugs;
    ASSERT_TRUE(plugs.subscribe(bus, kDeliveryImmediate, "plugs"));
    std::size_t expected_events = 0;
    for (const auto& c : cases) {
        DeviceChangeHeader header;
        header.device_type = kDeviceTypeInterface;
        // The expected texts are in lower case, so the bus lowers the path before raising it.
        header.path = "SIM#HID#X";  // arrives in the host's own letter case
        if (c.hid) header.interface_class = kHidInterfaceClass;
        // Plug events are counted right after posting, so post_device_change has handled the
        // message by the time it returns.
        ASSERT_TRUE(bus->post_device_change(c.event, header)) << c.name;
        if (*c.expected != '\0') ++expected_events;
        ASSERT_EQ(plugs.log.size(), expected_events) << c.name;
        if (*c.expected != '\0') {
            EXPECT_EQ(plugs.texts().back(), c.expected) << c.name;
        }
        // Every message reaches the secondary bus, including ones the bus itself ignores.
        std::lock_guard lock(secondary->mutex);
        ASSERT_FALSE(secondary->seen.empty()) << c.name;
        EXPECT_EQ(secondary->seen.back().first, c.event) << c.name;
    }
    std::lock_guard lock(secondary->mutex);
    EXPECT_EQ(secondary->seen.size(), std::size(cases));
}

TEST_F(Win32BusTest, OneRemovalCanUnplugThePathSeveralTimes) {
    start();
    PlugRecorder plugs;
    ASSERT_TRUE(plugs.subscribe(bus, kDeliveryImmediate, "plugs"));
    DeviceChangeHeader header;
    header.device_type = kDeviceTypeInterface;
    header.interface_class = kHidInterfaceClass;
    header.path = "sim#hid#gone";
    // The three steps of one removal each raise an unplug; nothing merges them into one.
    for (unsigned event : {kDeviceQueryRemove, kDeviceRemovePending, kDeviceRemoveComplete}) {
        ASSERT_TRUE(bus->post_device_change(event, header));
    }
    EXPECT_EQ(plugs.texts(), std::vector<std::string>(3, "unplug sim#hid#gone"));
}

class ErrorRecorder : public Subscriber<IDeviceManager::UnreportedError> {
public:
    ~ErrorRecorder() override { unsubscribe_all(); }
    // Keeps the context and error code; the other arguments are not checked.
    void onUnreportedError(const char* context, ErrorCode err, const char*, unsigned long) override {
        log.add({context, err});
    }
    EventLog<std::pair<std::string, ErrorCode>> log;
};

TEST_F(Win32BusTest, AStartThatFailsIsReportedNotAHang) {
    start();
    auto manager = std::make_shared<DeviceManager>();
    ErrorRecorder errors;
    ASSERT_TRUE(errors.subscribe(std::static_pointer_cast<IDeviceManager>(manager), kDeliveryImmediate, "errors"));

    // The notification source cannot be made: the thread ends, the starter learns it.
    auto broken = std::make_shared<ForwardingHidHost>(sim);
    // Without a monitor the window thread fails. Listing returns nothing with
    // WindowCreationFailed, subscribing fails, and the manager gets the thread's error.
    broken->no_monitor = true;
    auto bus_without_source = Win32Bus::create(manager, broken);
    EXPECT_TRUE(bus_without_source->devices().empty());
    EXPECT_EQ(thread_error().err, WindowCreationFailed);
    PlugRecorder plugs;
    EXPECT_FALSE(plugs.subscribe(bus_without_source, kDeliveryImmediate, "plugs"));
    ASSERT_TRUE(errors.log.wait_for(1));
    EXPECT_EQ(errors.log.entries()[0], std::make_pair(std::string("Win32Bus::window_thread_static"),
                                                      WindowThreadException));

    // The source never comes: the starter gives up after its bound.
    auto stuck = std::make_shared<ForwardingHidHost>(sim);
    stuck->hold_monitor(true);
    {
        // The first Timing field bounds how long the starter waits for the source, here 30 ms, so
        // the held monitor ends the wait quickly.
        auto bus_stuck = Win32Bus::create(manager, stuck, Win32Bus::Timing{std::chrono::milliseconds(30), {}});
        EXPECT_TRUE(bus_stuck->devices().empty());
        EXPECT_EQ(thread_error().err, WindowCreationFailed);
        // The hold is released inside the block, before bus_stuck is destroyed at its end.
        stuck->hold_monitor(false);
    }

    // The source does not start: reported, and the bus still lists devices.
    auto deaf = std::make_shared<ForwardingHidHost>(sim);
    // A monitor that fails to start is only reported; the bus still lists the plugged device.
    deaf->fail_monitor_start = true;
    auto bus_deaf = Win32Bus::create(manager, deaf);
    sim->plug(HidTestModel::vendor());
    EXPECT_EQ(bus_deaf->devices().size(), 1u);
    ASSERT_TRUE(errors.log.wait_for(2));
    EXPECT_EQ(errors.log.entries()[1], std::make_pair(std::string("Win32Bus::window_thread"),
                                                      RegisterInterfaceNotificationFailed));
}

TEST_F(Win32BusTest, RemovalClosesTheTrackedHandleSoTheDeviceReopens) {
    start();
    const auto serial = sim->plug(HidTestModel::vendor());
    const std::string path = node_of(serial);
    auto device = device_at(path);
    // The device is opened before the unplug, so the bus has a tracked handle to close.
    ASSERT_TRUE(device->open());
    PlugRecorder plugs;
    ASSERT_TRUE(plugs.subscribe(bus, kDeliveryImmediate, "plugs"));
    ASSERT_TRUE(sim->unplug(serial));
    ASSERT_TRUE(plugs.log.wait_for(1));
    // The handle-removal message comes before the interface removal; both
    // are handled once the unplug is seen. The device now finds its handle
    // closed and the node gone.
    EXPECT_FALSE(device->open());
    EXPECT_EQ(thread_error().err, CreateFileFailed);
}

}  // namespace
}  // namespace devio::test
