// What a bus or a hardware device answers where it keeps the interface's
// defaults: the device manager and the protocol device rely on these.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devio/hardware/IBluetoothDevice.h"
#include "devio/hardware/IHardwareBus.h"
#include "devio/hardware/IHardwareDevice.h"

namespace devio {
namespace {

// Checks what the hardware interfaces answer when a subclass overrides only the methods it must: a
// bus, a host-bus device and a Bluetooth device, each given the smallest body that compiles. Each
// test builds one minimal object and calls its defaulted methods directly. Calls with no result,
// such as refresh, before_command and after_response, are made only to show that the defaults
// return without needing anything else set up.
class MinimalBus : public IHardwareBus {
public:
    std::vector<std::shared_ptr<IHardwareDevice>> devices() override { return {}; }
};

class MinimalDevice : public IHardwareDevice {
public:
    // The path is stored because the defaulted group_key is checked against path() below.
    explicit MinimalDevice(std::string path) : path_(std::move(path)) {}
    bool connected() override { return true; }
    bool open() override { return true; }
    void close() override {}
    bool write(std::vector<Byte>, bool) override { return true; }
    std::shared_ptr<IHardwareBus> bus() override { return nullptr; }
    std::string path() override { return path_; }
    std::uint16_t pid() override { return 1; }
    std::string name() override { return {}; }
    int receiver_counter() override { return 0; }
    // The host bus type is the kind of device whose defaults the test checks: one complete
    // long-report device.
    int bus_type() override { return kBusTypeHost; }
    int device_number() override { return 0; }

private:
    std::string path_;
};

class MinimalBluetoothDevice : public IBluetoothDevice {
public:
    bool connected() override { return false; }
    std::string connected_radio(std::string, int) override { return {}; }
    bool verify_pairing(std::string&) override { return true; }
    bool radio_present(std::string) override { return false; }
    int bt_type() override { return 2; }
    std::string name() override { return {}; }
    std::shared_ptr<IBluetoothBus> bus() override { return nullptr; }
    std::string path() override { return {}; }
};

TEST(HardwareBusDefaults, AskForNoFilterAndNoFurtherBus) {
    MinimalBus bus;
    EXPECT_EQ(bus.reserved_query(), 0);
    EXPECT_TRUE(bus.bluetooth_busses().empty());
    EXPECT_FALSE(bus.needs_combiner());
    EXPECT_TRUE(bus.secondary_busses().empty());
    // The directory is given with a trailing slash, the same form PairingBusTest passes to a real
    // bus.
    bus.persistent_data_directory("/tmp/x/");
    bus.refresh();
}

TEST(HardwareDeviceDefaults, DescribeACompleteLongReportDevice) {
    // Only its equality with group_key() is checked, so the exact text of this path does not
    // matter.
    MinimalDevice device("\\\\?\\hid#vid_1209&pid_0001#7&1");
    EXPECT_EQ(device.timeout_hint_ms(), 3000);
    EXPECT_EQ(device.response_token(), 0);
    EXPECT_EQ(device.receiver_query(), 0);
    EXPECT_TRUE(device.verify_connection_following_timeout());
    EXPECT_EQ(device.group_key(), device.path());
    // By default a device holds the long collection, and the next line shows its mask asks for
    // nothing more.
    EXPECT_EQ(device.collection_bit(), kReportKindLong);
    EXPECT_EQ(device.collection_mask(), device.collection_bit()) << "complete by itself: needs no combiner";
    // 20 bytes is the same length the Win32 device tests expect from a long collection.
    EXPECT_EQ(device.report_length(), 20);
    device.before_command();
    device.after_response(0);
}

TEST(BluetoothDeviceDefaults, KeepTheDeviceInUseAfterATimeout) {
    MinimalBluetoothDevice device;
    // Returning true by default means a timeout alone never marks a Bluetooth device as gone.
    EXPECT_TRUE(device.verify_connection_following_timeout());
}

}  // namespace
}  // namespace devio
