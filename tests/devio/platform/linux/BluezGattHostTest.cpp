// The GATT bus cases against BlueZ as python3-dbusmock serves it on a private
// dbus-daemon, through the BlueZ GATT host.

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "devio/base/ConfigurationConstants.h"
#include "tests/support/BluezMockRig.h"
#include "tests/support/GattBusCases.h"

namespace devio::test {
namespace {

std::unique_ptr<GattRig> bluez_rig() { return BluezMockRig::make(R88_BLUEZ_GATT_TEMPLATE); }

INSTANTIATE_TEST_SUITE_P(Bluez, GattBusCases, ::testing::Values(GattRigParam{"bluez", bluez_rig}), gatt_rig_name);

TEST(BluezGattHost, BluezStoppingRemovesEveryServiceItHad) {
    auto rig = BluezMockRig::make(R88_BLUEZ_GATT_TEMPLATE);
    if (!rig) GTEST_SKIP() << "dbus-daemon or python3-dbusmock is not installed";
    const std::string mouse = rig->plug_mouse(sim::GattIo::Fixed);
    ASSERT_FALSE(mouse.empty());
    const auto gatt = rig->host()->gattHost();
    std::mutex mutex;
    std::vector<GattServiceChange> changes;
    const auto watch = gatt->watchServices(kGattInterfaceGuid, [&](const GattServiceChange& change) {
        std::lock_guard lock(mutex);
        changes.push_back(change);
    });
    ASSERT_TRUE(watch.ok());
    const auto found = gatt->findServices(kGattInterfaceGuid);
    ASSERT_TRUE(found.ok());
    ASSERT_EQ(found.value->size(), 1u);
    auto handle = gatt->open(found.value->front());
    ASSERT_TRUE(handle.ok());

    rig->kill_bluez();
    // The mouse's own arrival may come first: it was on its way when the
    // watch began.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return std::any_of(changes.begin(), changes.end(), [&](const GattServiceChange& change) {
            return !change.arrived && change.path == found.value->front();
        });
    }));
    // The open service is gone with it.
    EXPECT_TRUE(eventually([&] { return !(*handle.value)->isOpen(); }));
    gatt->unwatchServices(*watch.value);
}

TEST(BluezGattHost, AServiceCountsOnceItsDevicesServicesAreResolved) {
    auto rig = BluezMockRig::make(R88_BLUEZ_GATT_TEMPLATE);
    if (!rig) GTEST_SKIP() << "dbus-daemon or python3-dbusmock is not installed";
    const auto gatt = rig->host()->gattHost();
    std::mutex mutex;
    std::vector<GattServiceChange> changes;
    std::atomic<bool> resolving{false};
    bool early = false;
    const auto watch = gatt->watchServices(kGattInterfaceGuid, [&](const GattServiceChange& change) {
        std::lock_guard lock(mutex);
        if (!resolving) early = true;
        changes.push_back(change);
    });
    ASSERT_TRUE(watch.ok());
    const std::string mouse = rig->plug_unresolved_mouse(sim::GattIo::Fixed);
    ASSERT_FALSE(mouse.empty());
    // Two round trips on the host's connection: the listing of the service
    // went out with them.
    for (int i = 0; i < 2; ++i) {
        const auto found = gatt->findServices(kGattInterfaceGuid);
        ASSERT_TRUE(found.ok());
        EXPECT_TRUE(found.value->empty()) << "listed before its device's services were resolved";
    }

    resolving = true;
    rig->resolve(mouse);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return !changes.empty();
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_FALSE(early);
        EXPECT_TRUE(changes.front().arrived);
        EXPECT_EQ(changes.front().path, mouse);
    }
    const auto found = gatt->findServices(kGattInterfaceGuid);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found.value, std::vector<std::string>{mouse});
    gatt->unwatchServices(*watch.value);
}

}  // namespace
}  // namespace devio::test
