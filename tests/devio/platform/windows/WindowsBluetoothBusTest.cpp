// The HID bus over this machine's Windows host with Bluetooth and Low Energy
// switched on: its classic Bluetooth bus starts on the host's stack, its GATT
// bus on the host's GATT client. Under
// Wine the stack's library loads and there is no radio; without the library
// there is no stack. Either way the queries answer "no radio" and nothing
// else stops.

#include <gtest/gtest.h>

#include "devio/base/ConfigItem.h"
#include "devio/base/ThreadError.h"
#include <algorithm>

#include "devio/hardware/BluetoothMicrosoftBus.h"
#include "devio/hardware/GattBus.h"
#include "devio/hardware/Win32Bus.h"
#include "devio/platform/windows/WindowsBluetoothHost.h"
#include "devio/platform/windows/WindowsHidHost.h"
#include "tests/support/ConfigOnlyManager.h"
#include "tests/support/ManualRunLoopQueue.h"

namespace devio::test {
namespace {

bool underWine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

constexpr std::uint64_t kAddress = 0x001122334455;

TEST(WindowsBluetoothBus, WithoutARadioTheBusStartsAndItsQueriesSayNoRadio) {
    if (!underWine()) GTEST_SKIP() << "a real machine may have radios";
    ManualRunLoopQueue queue;
    auto manager = std::make_shared<ConfigOnlyManager>();
    manager->set(kConfigBluetoothActive, true);
    manager->set(kConfigBleActive, true);
    const auto hid = Win32Bus::create(manager, WindowsHidHost::create());
    ASSERT_EQ(hid->bluetooth_busses().size(), 1u) << "the machine's host brings its Bluetooth stack";
    const auto bus = std::dynamic_pointer_cast<BluetoothMicrosoftBus>(hid->bluetooth_busses().front());
    ASSERT_TRUE(bus);

    ASSERT_TRUE(bus->lazy_start());
    EXPECT_FALSE(bus->radio_known("unknown"));  // no radio open
    bool connected = true;
    std::string radio = "radio";
    EXPECT_FALSE(bus->get_connect_state_via_bgdi(kAddress, 2, &connected, &radio, nullptr));
    EXPECT_EQ(thread_error().err, RadioNotPresent);
    std::string pairing = "\\\\?\\no-radio";
    EXPECT_FALSE(bus->verify_pairing_via_bgdi(kAddress, pairing, 2));
    EXPECT_EQ(thread_error().err, RadioNotPresent);
    EXPECT_EQ(pairing, "\\\\?\\no-radio");
    EXPECT_FALSE(bus->device_paired_on_path(
        "\\\\?\\hid#vid_1209&pid_0001#0&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}"));
    // The GATT bus is there too, over the machine's GATT client, and finds
    // no service of the maker.
    const auto secondary = hid->secondary_busses();
    const auto gatt = std::find_if(secondary.begin(), secondary.end(),
                                   [](const auto& b) { return std::dynamic_pointer_cast<GattBus>(b) != nullptr; });
    ASSERT_NE(gatt, secondary.end());
    EXPECT_TRUE((*gatt)->devices().empty());
    EXPECT_TRUE(manager->reported().empty());
    queue.run_all();
}

TEST(WindowsBluetoothBus, AMissingStackLibraryMeansNoStack) {
    WindowsBluetoothHost host(L"r88-absent-bluetooth-stack.dll");
    std::string problem;
    const HostResult<bool> started = host.start({}, problem);
    EXPECT_FALSE(started.ok());
    EXPECT_EQ(problem, "LoadLibrary r88-absent-bluetooth-stack.dll failed");
    EXPECT_EQ(started.error, static_cast<HostError>(ERROR_MOD_NOT_FOUND));
    // The query needs the library too.
    EXPECT_FALSE(host.deviceInfo("\\\\?\\radio", kAddress).ok());
}

}  // namespace
}  // namespace devio::test
