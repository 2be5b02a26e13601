/*
 * Drives the CDevio facade end to end over a simulated host, with test factories that keep each
 * protocol device they make in devices. Arrival and removal events reach Arrivals through run-loop
 * delivery. They are therefore logged only while run_until has RunLoopHost answer the facade's
 * run-loop wake-ups. The tests plug and unplug a mouse, then send it an EnterDFU request and
 * expect it to come back under the bootloader pid.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devio/manager/CDevio.h"
#include "devio/base/ConfigItem.h"
#include "devio/base/ConfigurationConstants.h"
#include "devio/base/RunLoopQueueRegistry.h"
#include "devio/hardware/CombinerBus.h"
#include "devio/protocol/IDevice.h"
#include "sim/SimHost.h"
#include "tests/support/RunLoopHost.h"
#include "tests/support/TestHardwareFactory.h"
#include "tests/support/HardwareRecorders.h"
#include "tests/support/QueueInstall.h"
#include "tests/support/TestFactories.h"

namespace devio::test {
namespace {

// Logs each event as its kind plus the device's pid in four-digit hex, such as arrival 0x0001.
class Arrivals : public Subscriber<IDeviceManager::ArrivalRemoval> {
public:
    void onDeviceArrival(std::shared_ptr<IDevice> device) override { events.push_back(text("arrival", device)); }
    void onDeviceRemoval(std::shared_ptr<IDevice> device) override { events.push_back(text("removal", device)); }
    static std::string text(const char* kind, const std::shared_ptr<IDevice>& device) {
        char pid[16];
        std::snprintf(pid, sizeof pid, " 0x%04x", static_cast<unsigned>(device->pid()));
        return kind + std::string(pid);
    }
    std::vector<std::string> events;
};

class HidDeviceManagerTest : public ::testing::Test {
protected:
    // The scenario starts with no devices, so only what a test plugs appears; dfuDelay is set to 5
    // ms.
    HidDeviceManagerTest() {
        sim::Scenario scenario;
        scenario.devices.clear();
        scenario.dfuDelay = std::chrono::milliseconds(5);
        sim = std::make_shared<sim::SimHost>(scenario);
        facade.set_factories(test_factories(sim, devices));
    }
    // Subscribers detach before the facade is reset.
    ~HidDeviceManagerTest() override {
        arrivals.unsubscribe_all();
        host.unsubscribe_all();
        facade.reset();
    }

    void connect() {
        // Directly attached devices, as the updater asks for.
        ASSERT_TRUE(facade.config_set(kConfigUsbActive, true));
        // The host listens with immediate delivery. Arrivals uses run-loop delivery, so its events
        // wait for run_until.
        ASSERT_TRUE(host.subscribe(facade.getimpl(), kDeliveryImmediate, "host"));
        ASSERT_TRUE(arrivals.subscribe(facade.getimpl(), kDeliveryRunLoop, "arrivals"));
    }

    // Answers run-loop wake-ups until done() holds; false after the deadline.
    bool run_until(const std::function<bool()>& done) {
        // Each answer_one waits at most the time left. On a timeout or a failed answer, done is
        // checked once more, so an event handled by the last answer still counts.
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                   std::chrono::steady_clock::now());
            if (left.count() <= 0 || !host.answer_one(facade, left)) return done();
        }
        return true;
    }

    // True once at least count arrival or removal events are logged.
    bool saw(std::size_t count) {
        return run_until([&] { return arrivals.events.size() >= count; });
    }

    std::shared_ptr<sim::SimHost> sim;
    std::shared_ptr<TestHardwareFactory> devices = std::make_shared<TestHardwareFactory>();
    CDevio facade;
    QueueInstall install{&facade};
    RunLoopHost host;
    Arrivals arrivals;
};

TEST_F(HidDeviceManagerTest, PluggingAndUnpluggingTheMouseReachesTheSubscriber) {
    connect();
    EXPECT_EQ(devices->calls, std::vector<std::string>{});  // primary bus and combiner are ours
    const auto serial = sim->plug(sim::SimHost::makeModel(sim::DeviceKind::Mouse, std::make_shared<sim::Scenario>()));
    ASSERT_TRUE(saw(1));
    EXPECT_EQ(arrivals.events, std::vector<std::string>{"arrival 0x0001"});
    ASSERT_EQ(devices->devices.size(), 1u);
    const auto hwdev = devices->devices[0]->hardware();
    // The protocol device sits on the mouse's mi_01 node.
    EXPECT_NE(hwdev->path().find("mi_01"), std::string::npos);
    EXPECT_TRUE(std::dynamic_pointer_cast<CombinerBus>(hwdev->bus()) == nullptr);  // a whole node passes through

    ASSERT_TRUE(sim->unplug(serial));
    ASSERT_TRUE(saw(2));
    EXPECT_EQ(arrivals.events, (std::vector<std::string>{"arrival 0x0001", "removal 0x0001"}));
}

TEST_F(HidDeviceManagerTest, EnterDfuMakesTheMouseComeBackAsItsBootloader) {
    connect();
    sim->plug(sim::SimHost::makeModel(sim::DeviceKind::Mouse, std::make_shared<sim::Scenario>()));
    ASSERT_TRUE(saw(1));
    const auto hwdev = devices->devices.back()->hardware();
    ReadRecorder reads;
    ASSERT_TRUE(reads.subscribe(hwdev, kDeliveryImmediate, "reads"));

    // Root GetFeature(0x00C2) for the DFU control index, then EnterDFU.
    ASSERT_TRUE(hwdev->write({0x10, 0xFF, 0x00, 0x0A, 0x00, 0xC2, 0x00}, true));
    // The reply to the GetFeature request arrives through the read recorder.
    ASSERT_TRUE(reads.log.wait_for(1));
    const auto reply = reads.log.entries()[0].data;
    ASSERT_GE(reply.size(), 5u);
    // reply[2] must be 0, and reply[4] carries the DFU index, which must not be 0.
    ASSERT_EQ(reply[2], 0x00);
    const Byte dfu_index = reply[4];
    ASSERT_NE(dfu_index, 0);
    // The EnterDFU request is a 20-byte report: id 0x11, then 0xFF, the index found above, the
    // function byte, and the letters DFU at bytes 8 to 10.
    std::vector<Byte> enter(20, 0);
    enter[0] = 0x11;
    enter[1] = 0xFF;
    enter[2] = dfu_index;
    enter[3] = 0x1A;  // function 1, software id 10
    enter[8] = 'D';
    enter[9] = 'F';
    enter[10] = 'U';
    ASSERT_TRUE(hwdev->write(enter, false));

    // The mouse leaves and a device with the bootloader pid arrives, giving three events in all.
    ASSERT_TRUE(saw(3));
    EXPECT_EQ(arrivals.events, (std::vector<std::string>{"arrival 0x0001", "removal 0x0001", "arrival 0x0002"}));
    EXPECT_EQ(devices->devices.back()->pid(), kTargetBootloaderPid);
}

}  // namespace
}  // namespace devio::test
