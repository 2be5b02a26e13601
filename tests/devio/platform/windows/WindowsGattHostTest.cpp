// The Windows GATT host against what the machine has. Under Wine there is no
// Bluetooth: SetupAPI lists no service, and recorded device-change messages
// played to the host reach the watches of their interface class.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <dbt.h>

#include <cstring>

#include "devio/base/ConfigurationConstants.h"
#include "devio/platform/windows/WindowsGattHost.h"
#include "tests/support/HeldDelivery.h"

namespace devio {
namespace {

// Messages carrying kServiceClass are expected to reach watches made with kGattInterfaceGuid,
// while kOtherClass messages are traffic of another interface class that those watches must not
// hear.
constexpr GUID kServiceClass = {0x5f2c8e41, 0x93ab, 0x4d67, {0xb0, 0xc5, 0x3e, 0x7a, 0x19, 0xd4, 0x12, 0x09}};
constexpr GUID kOtherClass = {0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
constexpr const wchar_t* kPath =
    L"\\\\?\\BTHLEDevice#{5F2C8E41-93AB-4D67-B0C5-3E7A19D41209}_Dev_VID&021209_PID&0002_REV&0001_C2A4C2A4C2A4"
    L"#8&1D9C4B3A&0&000C#{5F2C8E41-93AB-4D67-B0C5-3E7A19D41209}";
// kLowerPath is kPath with every letter lower-cased, the form in which the host is expected to
// report arrivals and removals and to accept paths to open.
constexpr const char* kLowerPath =
    "\\\\?\\bthledevice#{5f2c8e41-93ab-4d67-b0c5-3e7a19d41209}_dev_vid&021209_pid&0002_rev&0001_c2a4c2a4c2a4"
    "#8&1d9c4b3a&0&000c#{5f2c8e41-93ab-4d67-b0c5-3e7a19d41209}";

// A device-interface message as the window receives it.
std::vector<std::uint8_t> interfaceMessage(const GUID& interfaceClass, const std::wstring& path) {
    // The size is the fixed header up to dbcc_name plus the path and its terminating wide zero; a
    // 10-character path, for example, adds 11 * 2 = 22 bytes on a 2-byte wchar_t.
    const std::size_t size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (path.size() + 1) * sizeof(wchar_t);
    // The vector is zero-filled, so the header fields that are not set below stay zero.
    std::vector<std::uint8_t> bytes(size);
    auto* header = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
    header->dbcc_size = static_cast<DWORD>(size);
    header->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    header->dbcc_classguid = interfaceClass;
    // The terminator is copied too, so the name ends inside the buffer just as dbcc_size says.
    std::memcpy(header->dbcc_name, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    return bytes;
}

// The buffer's address goes in as the LPARAM, as the window procedure would receive it, so the
// message must outlive the call.
void play(WindowsGattHost& host, WPARAM event, const std::vector<std::uint8_t>& message) {
    host.deviceChange(event, reinterpret_cast<LPARAM>(message.data()));
}

std::string describe(const std::vector<GattServiceChange>& changes) {
    std::string text;
    // Each change becomes "+path " or "-path ", so a whole sequence compares in one EXPECT_EQ and
    // a failure prints readably.
    for (const auto& c : changes) text += (c.arrived ? "+" : "-") + c.path + " ";
    return text;
}

TEST(WindowsGattHost, ListsTheServicesOfItsClassWithLowerCasePaths) {
    const auto host = WindowsGattHost::create();
    // Where no service of the class exists the list is empty and the loop checks nothing, leaving
    // only the success of the call.
    const auto found = host->findServices(kGattInterfaceGuid);
    ASSERT_TRUE(found.ok()) << found.error;
    for (const std::string& path : *found.value) {
        for (char c : path) EXPECT_FALSE(c >= 'A' && c <= 'Z') << path;
    }
}

TEST(WindowsGattHost, AMalformedServiceUuidIsRefused) {
    const auto host = WindowsGattHost::create();
    // An empty string, a plain word and a UUID one hex digit short must each be refused by both
    // the lookup and the watch.
    for (const char* uuid : {"", "gatt", "5f2c8e41-93ab-4d67-b0c5-3e7a19d4120"}) {
        const auto found = host->findServices(uuid);
        EXPECT_FALSE(found.ok()) << uuid;
        EXPECT_EQ(found.error, static_cast<HostError>(ERROR_INVALID_PARAMETER)) << uuid;
        const auto watch = host->watchServices(uuid, [](const GattServiceChange&) {});
        EXPECT_FALSE(watch.ok()) << uuid;
    }
}

TEST(WindowsGattHost, AMissingPathFailsToOpenWithTheHostsError) {
    const auto host = WindowsGattHost::create();
    // Nothing is at this path, so the open must fail and carry a nonzero host error.
    const auto opened = host->open(kLowerPath);
    EXPECT_FALSE(opened.ok());
    EXPECT_NE(opened.error, 0u);
}

TEST(WindowsGattHost, WatchesHearArrivalsAndRemovalsOfTheirClassUntilUnwatched) {
    const auto host = WindowsGattHost::create();
    std::vector<GattServiceChange> first;
    std::vector<GattServiceChange> second;
    const auto watch = host->watchServices(kGattInterfaceGuid, [&](const GattServiceChange& c) { first.push_back(c); });
    // A watch needs a notification window; where none can be made, the test is skipped and reports
    // the error.
    if (!watch.ok()) GTEST_SKIP() << "no window system for the notification window (error " << watch.error << ")";
    // The same class in upper case text shares the registration.
    const auto other = host->watchServices("5F2C8E41-93AB-4D67-B0C5-3E7A19D41209",
                                           [&](const GattServiceChange& c) { second.push_back(c); });
    ASSERT_TRUE(other.ok()) << other.error;
    // Watches sharing one registration still get distinct ids, so each can be unwatched on its
    // own.
    EXPECT_NE(*watch.value, *other.value);

    const auto ours = interfaceMessage(kServiceClass, kPath);
    const auto foreign =
        interfaceMessage(kOtherClass, L"\\\\?\\HID#VID_1209&PID_0001#1#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    play(*host, DBT_DEVICEARRIVAL, ours);
    play(*host, DBT_DEVICEARRIVAL, foreign);
    // Interfaces are not asked before they leave; only the completed removal counts.
    play(*host, DBT_DEVICEQUERYREMOVE, ours);
    play(*host, DBT_DEVICEREMOVECOMPLETE, ours);
    // A zero LPARAM carries no header and must produce no change. Of the five messages, only the
    // arrival and the completed removal of ours count, giving "+path -path" for both watches.
    host->deviceChange(DBT_DEVICEARRIVAL, 0);
    EXPECT_EQ(describe(first), describe({{true, kLowerPath}, {false, kLowerPath}}));
    EXPECT_EQ(describe(second), describe(first));

    host->unwatchServices(*watch.value);
    play(*host, DBT_DEVICEARRIVAL, ours);
    EXPECT_EQ(first.size(), 2u);
    // The second watch alone still hears the arrival, making three changes against the first
    // watch's two.
    ASSERT_EQ(second.size(), 3u);
    EXPECT_TRUE(second.back().arrived);

    host->unwatchServices(*other.value);
    // Unwatching an id a second time must do nothing; after it no watch is left, so the removal
    // reaches nobody.
    host->unwatchServices(*other.value);
    play(*host, DBT_DEVICEREMOVECOMPLETE, ours);
    EXPECT_EQ(second.size(), 3u);

    // Watching again after the last one left registers the class anew.
    const auto again = host->watchServices(kGattInterfaceGuid, [&](const GattServiceChange& c) { first.push_back(c); });
    ASSERT_TRUE(again.ok()) << again.error;
    play(*host, DBT_DEVICEARRIVAL, ours);
    // The new watch's callback appends to first, so its one arrival brings that list to three.
    EXPECT_EQ(first.size(), 3u);
    host->unwatchServices(*again.value);
}

TEST(WindowsGattHost, UnwatchingWaitsForACallInProgressUnlessMadeFromIt) {
    const auto host = WindowsGattHost::create();
    const auto arrival = interfaceMessage(kServiceClass, kPath);
    const auto deliver = [&] { play(*host, DBT_DEVICEARRIVAL, arrival); };

    r88test::HeldDelivery held;
    const auto watch = host->watchServices(kGattInterfaceGuid, [&](const GattServiceChange&) { held.hold(); });
    if (!watch.ok()) GTEST_SKIP() << "no window system for the notification window (error " << watch.error << ")";
    // The callback blocks inside the delivery, and unwatching from another thread is expected to
    // wait until it returns.
    EXPECT_TRUE(held.unregisterWaited(deliver, [&] { host->unwatchServices(*watch.value); }));

    // From inside its own call it cannot wait, and need not; watching anew
    // from there works too.
    int calls = 0;
    // self is assigned only after watchServices returns, but the callback reads it during
    // delivery, by which time it is set.
    GattRegistrationId self = 0;
    GattRegistrationId next = 0;
    const auto inside = host->watchServices(kGattInterfaceGuid, [&](const GattServiceChange&) {
        ++calls;
        host->unwatchServices(self);
        const auto again = host->watchServices(kGattInterfaceGuid, [&](const GattServiceChange&) { ++calls; });
        if (again.ok()) next = *again.value;
    });
    ASSERT_TRUE(inside.ok());
    self = *inside.value;
    deliver();
    ASSERT_NE(next, 0u);
    // The first delivery removed the old watch and added a new one, so this one reaches only the
    // new watch; calls would exceed 2 if the old watch still fired.
    deliver();
    EXPECT_EQ(calls, 2);
    host->unwatchServices(next);
}

}  // namespace
}  // namespace devio
