// A Bluetooth Low Energy mouse that speaks Tavro 2.0 over the maker's GATT
// service, through the whole stack on the simulated GATT host.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "devio/base/ConfigItem.h"
#include "devio/base/ConfigurationConstants.h"
#include "devio/features/IFeature0003FirmwareInfo.h"
#include "devio/hardware/GattDevice.h"
#include "devio/base/RunLoopQueueRegistry.h"
#include "devio/manager/CDevio.h"
#include "devio/protocol/Device.h"
#include "devio/protocol/ProtocolDeviceFactory.h"
#include "sim/SimHost.h"
#include "tests/support/TestFactories.h"
#include "tests/support/DeviceTimings.h"
#include "tests/support/Eventually.h"
#include "tests/support/RunLoopHost.h"
#include "tests/support/QueueInstall.h"

namespace devio::test {
namespace {

// The facade's run loop, answered by the test thread while it waits.
class GattDeviceManagerTest : public ::testing::Test {
protected:
    ~GattDeviceManagerTest() override {
        runloop.unsubscribe_all();
        facade.reset();
    }

    void start(std::optional<sim::GattIo> io, bool ble_monitor = true) {
        runloop.unsubscribe_all();
        facade.reset();
        sim::Scenario scenario;
        scenario.devices.clear();
        scenario.gattMouse = io;
        host = std::make_shared<sim::SimHost>(scenario);
        facade.set_factories(test_factories(host));
        ASSERT_TRUE(facade.config_set(kConfigBleMonitor, ble_monitor));
        ASSERT_TRUE(runloop.subscribe(facade.getimpl(), kDeliveryImmediate, "runloop"));
    }
    std::shared_ptr<Device> gatt_device() {
        for (const auto& d : facade.devices()) {
            if (d->bus_type() == kBusTypeGatt) return std::dynamic_pointer_cast<Device>(d);
        }
        return nullptr;
    }
    // Serves the run loop until done() holds.
    bool serve_until(const std::function<bool()>& done) {
        return eventually([&] {
            runloop.pump(facade);
            return done();
        });
    }

    CDevio facade;
    QueueInstall install_{&facade};
    RunLoopHost runloop;
    std::shared_ptr<sim::SimHost> host;
};

TEST_F(GattDeviceManagerTest, AMouseOverGattIsDiscoveredAnswersAndLeaves) {
    for (const auto io : {sim::GattIo::Fixed, sim::GattIo::Variable}) {
        start(io);
        std::shared_ptr<Device> device;
        ASSERT_TRUE(serve_until([&] { return (device = gatt_device()) != nullptr; }));
        EXPECT_EQ(device->pid(), kTargetApplicationPid);
        EXPECT_NE(std::dynamic_pointer_cast<GattDevice>(device->hardware()), nullptr);

        ASSERT_TRUE(device->load_features());
        EXPECT_EQ(device->features().size(), 8u) << "root, feature set and six more";
        const auto info = device->feature<IFeature0003FirmwareInfo>();
        ASSERT_TRUE(info);
        std::string version;
        ASSERT_TRUE(info->GetFwFormattedVersion(&version));
        EXPECT_EQ(version, "127.1.6");

        device.reset();
        const auto present = host->gatt().backend().present();
        ASSERT_EQ(present.size(), 1u);
        ASSERT_TRUE(host->gatt().unplug(present[0]));
        EXPECT_TRUE(serve_until([&] { return facade.devices().empty(); }));
    }
}

TEST_F(GattDeviceManagerTest, WithoutItemsOneAndTwoThereIsNoGattBus) {
    start(sim::GattIo::Fixed, false);
    EXPECT_TRUE(facade.devices().empty());
    ASSERT_TRUE(facade.config_set(kConfigBleMonitor, true));
    EXPECT_TRUE(serve_until([&] { return gatt_device() != nullptr; })) << "the bus chain is rebuilt with it";
}

}  // namespace
}  // namespace devio::test
