// The library facade: when it makes, keeps and releases the device manager,
// and what it answers once shut down.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "devio/base/ConfigItem.h"
#include "devio/base/RunLoopQueueRegistry.h"
#include "devio/base/ThreadError.h"
#include "tests/support/EventTestTypes.h"
#include "tests/support/FacadeFixture.h"

namespace devio::test {
namespace {

using CDevioTest = FacadeFixture;

// The process facade is itself the run-loop queue that the registry hands to producers, and
// instance always returns the same object.
TEST(CDevioInstanceTest, TheProcessFacadeIsTheRunLoopQueueOfProducers) {
    EXPECT_EQ(RunLoopQueueRegistry::installed(), &CDevio::instance());
    EXPECT_EQ(&CDevio::instance(), &CDevio::instance());
}

TEST_F(CDevioTest, MakesTheManagerOnFirstUseAndKeepsIt) {
    EXPECT_FALSE(facade.has_device_manager());
    facade.devices();
    ASSERT_TRUE(facade.has_device_manager());
    // Both getimpl and the implicit conversion to shared_ptr must yield the one manager that
    // devices() made.
    const std::shared_ptr<IDeviceManager> first = facade.getimpl();
    const std::shared_ptr<IDeviceManager> converted = facade;

    EXPECT_EQ(facade.getimpl(), first);
    EXPECT_EQ(converted, first);
    EXPECT_NE(std::dynamic_pointer_cast<DeviceManager>(first), nullptr);
}

// Each of these calls acts only on a manager that already exists, so none of them may make one.
// The thread error gives report_unreported_error something it could report.
TEST_F(CDevioTest, OperationsOnAnExistingManagerOnlyNeverMakeOne) {
    set_thread_error(Failure);
    facade.report_unreported_error("context");
    facade.call_event_from_runloop();
    facade.remove_runloop_events(nullptr, nullptr);
    facade.enqueue_event_for_runloop(RunLoopItem{[] {}, nullptr, nullptr, "dropped"});
    ArrivalRecorder recorder;
    facade.manual_unsubscribe(&recorder);

    EXPECT_FALSE(facade.has_device_manager());
}

TEST_F(CDevioTest, ResetReleasesTheManagerAndTheNextUseMakesANewOne) {
    // A weak pointer expiring after reset shows that nothing else kept the old manager alive. The
    // next getimpl makes a new one, whose software id is again drawn from 10 upward.
    std::weak_ptr<IDeviceManager> first = facade.getimpl();
    facade.reset();
    EXPECT_TRUE(first.expired());
    EXPECT_FALSE(facade.has_device_manager());

    EXPECT_NE(facade.getimpl(), nullptr);
    EXPECT_GE(facade.swid(), 10);
}

TEST_F(CDevioTest, AfterShutdownEveryOperationAnswersWithoutAManager) {
    // After shutdown, each call fails or returns empty and never makes a manager. swid answers 15
    // even when asked to set 3, and getimpl returns null while recording BusUnavailable.
    facade.config_set(kConfigUsbActive, true);
    factory->primary->add("dev", 1);
    ASSERT_EQ(facade.devices().size(), 1u);

    facade.shutdown();

    EXPECT_FALSE(facade.has_device_manager());
    EXPECT_TRUE(facade.devices().empty());
    EXPECT_TRUE(facade.devices_on_bus(factory->primary).empty());
    EXPECT_FALSE(facade.config_set(kConfigUsbActive, true));
    bool value = true;
    EXPECT_FALSE(facade.config_get(kConfigUsbActive, &value));
    EXPECT_FALSE(facade.config_default(kConfigUsbActive, &value));
    EXPECT_EQ(facade.swid(), 15);
    EXPECT_EQ(facade.swid(3), 15);
    EXPECT_FALSE(facade.is_active());
    EXPECT_FALSE(facade.set_active(true));
    EXPECT_FALSE(facade.connectToHardwareBusses());
    EXPECT_EQ(facade.makeDevice(std::make_shared<TestHardwareDevice>("x", 1), false, 1), nullptr);
    ArrivalRecorder recorder;
    EXPECT_FALSE(facade.manual_subscribe(&recorder, kDeliveryImmediate));
    // The record is cleared first, so the BusUnavailable checked below can only come from getimpl.
    ThreadError::clear();
    EXPECT_EQ(facade.getimpl(), nullptr);
    EXPECT_EQ(ThreadError::current().err, BusUnavailable);
    EXPECT_FALSE(facade.has_device_manager());
}

TEST_F(CDevioTest, ItemsQueuedBeforeShutdownNeverRun) {
    // Pings 1 and 2 are queued for run-loop delivery before shutdown, and ping 3 is sent
    // afterwards. Neither pumping nor call_event_from_runloop may deliver any of them.
    ASSERT_TRUE(host.subscribe(facade.getimpl(), kDeliveryImmediate, "host"));
    auto source = std::make_shared<Source>();
    Listener listener;
    ASSERT_TRUE(listener.subscribe(source, kDeliveryRunLoop, "l"));
    source->ping(1);
    source->ping(2);

    facade.shutdown();
    pump();
    facade.call_event_from_runloop();
    source->ping(3);
    pump();

    EXPECT_TRUE(listener.values.empty());
}

TEST_F(CDevioTest, ManualSubscriptionDeliversUntilManuallyRemoved) {
    facade.config_set(kConfigUsbActive, true);
    ASSERT_TRUE(host.subscribe(facade.getimpl(), kDeliveryImmediate, "host"));
    // A plain implementation, not a Subscriber<>: nothing unsubscribes it but the facade.
    struct Plain : IDeviceManager::ArrivalRemoval {
        void onDeviceArrival(std::shared_ptr<IDevice> device) override { events.push_back("arrival " + device->path()); }
        void onDeviceRemoval(std::shared_ptr<IDevice> device) override { events.push_back("removal " + device->path()); }
        std::vector<std::string> events;
    } plain;

    ASSERT_TRUE(facade.manual_subscribe(&plain, kDeliveryImmediate));
    EXPECT_TRUE(manager()->initialised()) << "the first ArrivalRemoval subscription starts the hardware";
    factory->primary->plug(std::make_shared<TestHardwareDevice>("dev", 1));
    pump();
    // After manual_unsubscribe the manager still handles the unplug, since devices() ends empty,
    // but plain receives no removal.
    facade.manual_unsubscribe(&plain);
    factory->primary->unplug(std::make_shared<TestHardwareDevice>("dev", 1));
    pump();

    EXPECT_EQ(plain.events, std::vector<std::string>{"arrival dev"});
    EXPECT_TRUE(facade.devices().empty());
}

TEST_F(CDevioTest, ResetWhileOtherThreadsUseTheFacadeIsSafe) {
    // Two threads call the facade in a loop while the main thread makes and resets the manager
    // fifty times. swid must stay in 10 to 14, because nothing sets it. The threads keep running
    // until they have made 100 calls between them.
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::vector<std::thread> users;
    for (int i = 0; i < 2; ++i) {
        users.emplace_back([&] {
            while (!stop.load()) {
                const int swid = facade.swid();
                EXPECT_TRUE(swid >= 10 && swid <= 14) << swid;
                bool value = false;
                facade.config_get(kConfigBleMonitor, &value);
                facade.is_active();
                facade.call_event_from_runloop();
                calls.fetch_add(1);
            }
        });
    }
    for (int round = 0; round < 50; ++round) {
        facade.getimpl();
        facade.reset();
    }
    while (calls.load() < 100) std::this_thread::yield();
    stop.store(true);
    for (auto& t : users) t.join();
}

}  // namespace
}  // namespace devio::test
