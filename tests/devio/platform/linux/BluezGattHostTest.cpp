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

TEST(BluezGattHost, AServiceCountsWhileItsDevicesServicesAreResolved) {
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

    // A bonded mouse that goes away stays listed by BlueZ, unresolved: gone
    // for us until it comes back.
    const auto handle = gatt->open(mouse);
    ASSERT_TRUE(handle.ok());
    const auto changed = [&](std::size_t n) {
        return eventually([&] {
            std::lock_guard lock(mutex);
            return changes.size() >= n;
        });
    };
    rig->resolve(mouse, false);
    ASSERT_TRUE(changed(2));
    {
        std::lock_guard lock(mutex);
        EXPECT_FALSE(changes[1].arrived);
        EXPECT_EQ(changes[1].path, mouse);
    }
    EXPECT_FALSE((*handle.value)->isOpen());
    const auto away = gatt->findServices(kGattInterfaceGuid);
    ASSERT_TRUE(away.ok());
    EXPECT_TRUE(away.value->empty());

    rig->resolve(mouse, true);
    ASSERT_TRUE(changed(3));
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(changes[2].arrived);
        EXPECT_EQ(changes.size(), 3u) << "each change said once";
    }
    const auto back = gatt->open(mouse);
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE((*back.value)->isOpen());
    gatt->unwatchServices(*watch.value);
}

// The mouse's service opened, with its one characteristic and the client
// configuration descriptor (BlueZ's own, or the stand-in).
struct OpenIo {
    std::shared_ptr<IGattHandle> handle;
    GattCharacteristicRecord io;
    GattDescriptorRecord config;
};

void open_io(BluezMockRig& rig, const std::string& mouse, OpenIo& out) {
    const auto opened = rig.host()->gattHost()->open(mouse);
    ASSERT_TRUE(opened.ok());
    out.handle = *opened.value;
    const auto services = out.handle->services();
    ASSERT_TRUE(services.ok() && services.value->size() == 1u);
    const auto characteristics = out.handle->characteristics(services.value->front());
    ASSERT_TRUE(characteristics.ok() && characteristics.value->size() == 1u);
    out.io = characteristics.value->front();
    const auto descriptors = out.handle->descriptors(out.io);
    ASSERT_TRUE(descriptors.ok());
    const auto config = std::find_if(descriptors.value->begin(), descriptors.value->end(), [](const auto& d) {
        return d.type == GattDescriptorType::ClientConfiguration;
    });
    ASSERT_NE(config, descriptors.value->end());
    out.config = *config;
}

// BlueZ keeps a notification session until the client that started it stops
// it: closing a handle must not leave the mouse notifying.
TEST(BluezGattHost, ClosingAHandleStopsItsNotifications) {
    auto rig = BluezMockRig::make(R88_BLUEZ_GATT_TEMPLATE);
    if (!rig) GTEST_SKIP() << "dbus-daemon or python3-dbusmock is not installed";
    const std::string mouse = rig->plug_mouse(sim::GattIo::Fixed);
    ASSERT_FALSE(mouse.empty());
    OpenIo open;
    ASSERT_NO_FATAL_FAILURE(open_io(*rig, mouse, open));
    ASSERT_TRUE(open.handle->setNotifications(open.config, true).ok());
    ASSERT_TRUE(rig->notifying(mouse));
    open.handle->close();
    EXPECT_FALSE(rig->notifying(mouse));
}

// Where BlueZ hands out sockets, a write without response and the answer
// notified go through them instead of a D-Bus message each; switching the
// notifications off closes the socket, which ends them at BlueZ.
TEST(BluezGattHost, WhereBluezOffersSocketsWritesAndNotificationsUseThem) {
    auto rig = BluezMockRig::make(R88_BLUEZ_GATT_TEMPLATE);
    if (!rig) GTEST_SKIP() << "dbus-daemon or python3-dbusmock is not installed";
    const std::string mouse = rig->plug_acquiring_mouse(sim::GattIo::Variable);
    ASSERT_FALSE(mouse.empty());
    OpenIo open;
    ASSERT_NO_FATAL_FAILURE(open_io(*rig, mouse, open));
    IGattHandle& handle = *open.handle;
    const GattCharacteristicRecord io = open.io;

    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> values;
    const auto registration = handle.registerValueChanged(io, [&](const GattValueEvent& event) {
        std::lock_guard lock(mutex);
        values.push_back(event.value);
    });
    ASSERT_TRUE(registration.ok());
    ASSERT_TRUE(handle.setNotifications(open.config, true).ok());
    EXPECT_TRUE(rig->notifying(mouse));

    // Root GetFeature(0x0003), variable form.
    ASSERT_TRUE(handle.write(io, {0x00, 0x0A, 0x00, 0x03}, GattWriteKind::WithoutResponse).ok());
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return !values.empty();
    }));
    {
        std::lock_guard lock(mutex);
        ASSERT_GE(values.front().size(), 3u);
        EXPECT_EQ(std::vector<std::uint8_t>(values.front().begin(), values.front().begin() + 3),
                  (std::vector<std::uint8_t>{0x00, 0x0A, 0x02}))
            << "feature 0x0003 at index 2";
    }
    EXPECT_EQ(rig->write_types(mouse), std::vector<std::string>{"acquired"});
    // A write with response has no socket: D-Bus.
    ASSERT_TRUE(handle.write(io, {0x00, 0x0A, 0x00, 0x03}, GattWriteKind::WithResponse).ok());
    EXPECT_EQ(rig->write_types(mouse), (std::vector<std::string>{"acquired", "request"}));

    ASSERT_TRUE(handle.setNotifications(open.config, false).ok());
    EXPECT_TRUE(eventually([&] { return !rig->notifying(mouse); }));
    handle.close();

    // Told not to take them: D-Bus for everything.
    const auto bluez = std::dynamic_pointer_cast<BluezGattHost>(rig->host()->gattHost());
    ASSERT_NE(bluez, nullptr);
    bluez->setAcquiring(false);
    const auto plain = bluez->open(mouse);
    ASSERT_TRUE(plain.ok());
    ASSERT_TRUE((*plain.value)->write(io, {0x00, 0x0A, 0x00, 0x03}, GattWriteKind::WithoutResponse).ok());
    EXPECT_EQ(rig->write_types(mouse), (std::vector<std::string>{"acquired", "request", "command"}));
}

}  // namespace
}  // namespace devio::test
