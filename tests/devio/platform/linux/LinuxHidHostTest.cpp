// The Linux HID host's logic over a fake udev: paths, instances, parents,
// the monitor's translation of udev events, and error texts.
#include "devio/platform/linux/LinuxHidHost.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>

#include "devio/base/ConfigurationConstants.h"
#include "devio/platform/linux/HidrawMonitor.h"
#include "tests/support/FakeUdevApi.h"

namespace devio {
namespace {

using test::FakeUdevApi;

// A uhid node whose HID component has upper-case hex (000A), so lowering the path really changes
// it.
const std::string kUhidNode = "/sys/devices/virtual/misc/uhid/0003:1209:000A.0007/hidraw/hidraw0";
// A USB node: the USB device 1-2 and its interface 1-2:1.1 lie above the HID component.
const std::string kUsbNode =
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.1/0003:1209:0001.0008/hidraw/hidraw1";

// Builds a udev record with the devnode under /dev, the HID device as the path before /hidraw/,
// and a uevent with HID ids. It has no USB device, so its parent is the HID device.
UdevHidrawInfo uhidNode(const std::string& syspath = kUhidNode, const std::string& sysname = "hidraw0") {
    UdevHidrawInfo n;
    n.syspath = syspath;
    n.sysname = sysname;
    n.devnode = "/dev/" + sysname;
    // For a path without /hidraw/, find gives npos and substr keeps the whole path.
    n.hidSyspath = syspath.substr(0, syspath.find("/hidraw/"));
    n.hidUevent = "HID_ID=0003:00001209:0000000A\nHID_NAME=uhid mouse\n";
    return n;
}

UdevHidrawInfo usbNode() {
    UdevHidrawInfo n = uhidNode(kUsbNode, "hidraw1");
    n.usbSyspath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
    // The bcdDevice text is what the host reports as the node's version when the node came by USB,
    // read as hex: "0127" gives 0x0127.
    n.usbBcdDevice = "0127";
    return n;
}

std::string lower(std::string s) {
    // Works byte by byte. The cast to unsigned char keeps bytes above 0x7F from reaching tolower
    // as negative values.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

class LinuxHidHostTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeUdevApi> udev = std::make_shared<FakeUdevApi>();
    // The control path does not exist, so this host treats udevd as not running.
    LinuxHidHost host{udev, kVendorId, "/nonexistent/udev/control"};
};

TEST_F(LinuxHidHostTest, EnumerationGivesLowerCasePathsAndInstanceCounters) {
    // The stray record's path has no hidraw node component, so enumeration leaves it out.
    UdevHidrawInfo stray = uhidNode("/sys/devices/virtual/misc/odd/thing", "thing");
    udev->nodes = {uhidNode(), usbNode(), stray};
    const HidEnumeration e = host.enumerate();
    ASSERT_TRUE(e.ok);
    ASSERT_EQ(e.nodes.size(), 2u);
    EXPECT_EQ(e.nodes[0].path, lower(kUhidNode));
    // The instance is the counter of the HID component: .0007 gives 7, and .0008 below gives 8.
    EXPECT_EQ(e.nodes[0].instance, 7u);
    EXPECT_EQ(e.nodes[1].path, lower(kUsbNode));
    EXPECT_EQ(e.nodes[1].instance, 8u);
}

TEST_F(LinuxHidHostTest, EnumerationFailureCarriesTheHostError) {
    udev->enumerateError = ENOMEM;
    const HidEnumeration e = host.enumerate();
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.error, static_cast<HostError>(ENOMEM));
    // failedCall names the step that failed; it is only checked to be non-empty.
    EXPECT_FALSE(e.failedCall.empty());
}

TEST_F(LinuxHidHostTest, InstanceAndParentOfANode) {
    udev->nodes = {uhidNode(), usbNode()};
    udev->parents["/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2"] = "/sys/devices/pci0000:00/0000:00:14.0/usb1";
    // A path in any letter case names the same node.
    const auto instance = host.instanceFromPath(kUhidNode);
    ASSERT_TRUE(instance.ok());
    // The result is the lower-cased path of the matching node, so 000A comes back as 000a.
    EXPECT_EQ(*instance.value, lower(kUhidNode));
    // Without a USB device the parent is the HID device.
    const auto uhidParent = host.parentInstance(*instance.value);
    ASSERT_TRUE(uhidParent.ok());
    EXPECT_EQ(*uhidParent.value, "/sys/devices/virtual/misc/uhid/0003:1209:000a.0007");
    // With one, the USB device: all its interfaces share it.
    const auto usbParent = host.parentInstance(lower(kUsbNode));
    ASSERT_TRUE(usbParent.ok());
    EXPECT_EQ(*usbParent.value, "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2");
    // Above that, udev's parent.
    const auto up = host.parentInstance(*usbParent.value);
    ASSERT_TRUE(up.ok());
    EXPECT_EQ(*up.value, "/sys/devices/pci0000:00/0000:00:14.0/usb1");
    // A path udev has neither a node record nor a parent for gives a failure.
    EXPECT_FALSE(host.parentInstance("/sys/devices/unknown").ok());
}

// A classic Bluetooth mouse behind a USB adapter: udev finds the adapter's
// USB device above its node.
UdevHidrawInfo bluetoothNodeBehindUsbAdapter() {
    UdevHidrawInfo n = uhidNode("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/bluetooth/hci0/hci0:256/"
                                "0005:1209:0001.0009/hidraw/hidraw2",
                                "hidraw2");
    n.hidUevent = "HID_ID=0005:00001209:00000001\nHID_NAME=R88 VANTA\nHID_PHYS=a2:88:5a:00:00:01\n"
                  "HID_UNIQ=a2:88:5a:00:12:09\n";
    n.usbSyspath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3";
    n.usbBcdDevice = "0200";
    return n;
}

TEST_F(LinuxHidHostTest, OnlyANodeThatComesByUsbTakesParentAndVersionFromTheUsbDevice) {
    UdevHidrawInfo unreadableId = usbNode();
    unreadableId.hidUevent.clear();
    // Only a node whose HID_ID bus is 3 and that has a USB device takes that device as parent and
    // its bcdDevice as version. Bus 5 keeps its HID device as parent and version 0 even though
    // udev found the adapter above it, and so does uhid, which has no USB device. A node with no
    // readable HID_ID falls back to udev's USB device.
    const struct {
        const char* name;
        UdevHidrawInfo node;
        std::string parent;
        std::optional<std::uint16_t> version;  // nothing: the node gives no attributes to compare
    } cases[] = {
        {"USB mouse", usbNode(), "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2", 0x0127},
        {"no HID id to tell: udev's USB device", unreadableId, "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2", {}},
        {"Bluetooth mouse behind a USB adapter", bluetoothNodeBehindUsbAdapter(),
         lower(bluetoothNodeBehindUsbAdapter().hidSyspath), 0},
        {"uhid", uhidNode(), lower(uhidNode().hidSyspath), 0},
    };
    // c is a copy, so changing its devnode leaves the table as it is.
    for (auto c : cases) {
        // A real character device stands in for the node so that it opens.
        c.node.devnode = "/dev/null";
        udev->nodes = {c.node};
        const std::string path = lower(c.node.syspath);
        const auto parent = host.parentInstance(path);
        ASSERT_TRUE(parent.ok()) << c.name;
        EXPECT_EQ(*parent.value, c.parent) << c.name;
        const auto opened = host.open(path);
        ASSERT_TRUE(opened.ok()) << c.name << ": " << opened.error;
        // Where no version is listed, the test checks only that the node opens.
        if (!c.version) continue;
        const auto attributes = (*opened.value)->attributes();
        ASSERT_TRUE(attributes.ok()) << c.name;
        EXPECT_EQ(attributes.value->version, *c.version) << c.name;
    }
}

TEST_F(LinuxHidHostTest, AReusedNodeNameIsNotTheOldDevice) {
    // The device left and another instance came back as hidraw0.
    udev->nodes = {uhidNode("/sys/devices/virtual/misc/uhid/0003:1209:000A.0009/hidraw/hidraw0")};
    const auto instance = host.instanceFromPath(lower(kUhidNode));
    EXPECT_FALSE(instance.ok());
    EXPECT_EQ(instance.error, static_cast<HostError>(ENOENT));
    const auto opened = host.open(lower(kUhidNode));
    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(opened.error, static_cast<HostError>(ENOENT));
    EXPECT_FALSE(host.parentInstance(lower(kUhidNode)).ok());
}

TEST_F(LinuxHidHostTest, OpenRefusesPathsThatAreNoNode) {
    // An empty path, a /dev path and a directory with no node component each fail to open with
    // ENOENT.
    for (const char* path : {"", "/dev/hidraw0", "/sys/devices/virtual/misc/uhid"}) {
        const auto opened = host.open(path);
        EXPECT_FALSE(opened.ok()) << path;
        EXPECT_EQ(opened.error, static_cast<HostError>(ENOENT)) << path;
    }
}

// The uevent of a mouse from the given vendor.
std::string ueventOf(unsigned vendor) {
    char text[64];
    // %08X writes the vendor as eight upper-case hex digits, the width HID_ID uses.
    std::snprintf(text, sizeof text, "HID_ID=0003:%08X:00000001\nHID_NAME=mouse\n", vendor);
    return text;
}

TEST_F(LinuxHidHostTest, PermissionErrorsNameTheNodeAndTheRule) {
    UdevHidrawInfo node = usbNode();
    node.hidUevent = ueventOf(kVendorId);
    udev->nodes = {node};
    // EACCES and EPERM both give a hint naming the node's devnode and the rule file. Any other
    // error, such as ENOENT, gives an empty text.
    for (const HostError e : {HostError{EACCES}, HostError{EPERM}}) {
        const std::string text = host.describeOpenError(lower(kUsbNode), e);
        EXPECT_NE(text.find("permission denied on /dev/hidraw1"), std::string::npos) << text;
        EXPECT_NE(text.find(LinuxHidHost::kUdevRuleName), std::string::npos) << text;
    }
    EXPECT_EQ(host.describeOpenError(lower(kUsbNode), ENOENT), "");
}

TEST_F(LinuxHidHostTest, NoRuleHintForNodesThatAreNotTheMakers) {
    const struct {
        const char* name;
        std::string uevent;
    } cases[] = {
        {"another vendor's keyboard", ueventOf(kVendorId ^ 0x8000u)},
        {"no HID_ID", "HID_NAME=mouse\n"},
        {"unreadable HID_ID", "HID_ID=0003:zz:00000001\n"},
        {"empty uevent", ""},
    };
    // No hint unless HID_ID parses and its vendor equals kVendorId.
    for (const auto& c : cases) {
        UdevHidrawInfo node = usbNode();
        node.hidUevent = c.uevent;
        udev->nodes = {node};
        EXPECT_EQ(host.describeOpenError(lower(kUsbNode), EACCES), "") << c.name;
    }
    // A node that has gone cannot be told apart either.
    udev->nodes.clear();
    EXPECT_EQ(host.describeOpenError(lower(kUsbNode), EACCES), "");
}

// Another maker's node is told by udev's record, without opening it; a node
// udev has no readable ids for has to be opened to be told.
TEST_F(LinuxHidHostTest, IdsComeFromUdevWithoutOpening) {
    const struct {
        const char* name;
        std::string uevent;
        std::optional<std::uint16_t> vendor;
    } cases[] = {
        {"the maker's mouse", ueventOf(kVendorId), kVendorId},
        {"another vendor's keyboard", ueventOf(kVendorId ^ 0x8000u), static_cast<std::uint16_t>(kVendorId ^ 0x8000u)},
        {"no HID_ID", "HID_NAME=mouse\n", std::nullopt},
        {"unreadable HID_ID", "HID_ID=0003:zz:00000001\n", std::nullopt},
    };
    for (const auto& c : cases) {
        UdevHidrawInfo node = usbNode();
        node.hidUevent = c.uevent;
        udev->nodes = {node};
        // The ids come from the udev record alone. Without a readable HID_ID, nothing is returned,
        // and the node would have to be opened to be told apart.
        const auto ids = host.idsWithoutOpening(lower(kUsbNode));
        ASSERT_EQ(ids.has_value(), c.vendor.has_value()) << c.name;
        if (ids) {
            EXPECT_EQ(ids->vendorId, *c.vendor) << c.name;
            EXPECT_EQ(ids->productId, 1u) << c.name;
        }
    }
    udev->nodes.clear();
    EXPECT_FALSE(host.idsWithoutOpening(lower(kUsbNode)).has_value()) << "a node that has gone";
}

TEST(LinuxHidHostSource, UdevOnlyWhileUdevdRuns) {
    // The random seed goes into the folder name, so runs with different seeds use different
    // folders.
    const auto dir = std::filesystem::temp_directory_path() / ("linuxhid-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    const auto control = dir / "control";
    auto udev = std::make_shared<FakeUdevApi>();
    LinuxHidHost host(udev, kVendorId, control.string());
    EXPECT_EQ(host.monitorSource(), "kernel");
    // Once the control file exists, the source switches from kernel to udev.
    std::ofstream(control).put('\n');
    EXPECT_EQ(host.monitorSource(), "udev");
    auto monitor = host.createMonitor();
    ASSERT_TRUE(monitor->start().ok());
    // start opened the source chosen when the monitor was created: udev, because the control file
    // existed by then.
    EXPECT_EQ(udev->openedSources, std::vector<std::string>{"udev"});
    std::filesystem::remove_all(dir);
}

// ---- monitor ----

class OpenStub : public IHidHandle {
public:
    // Its I/O calls return failures or defaults. Only path, close and isOpen matter to the
    // monitor's watches.
    explicit OpenStub(std::string path) : path_(std::move(path)) {}
    const std::string& path() const override { return path_; }
    HostResult<HidAttributes> attributes() override { return HostResult<HidAttributes>::failure(1); }
    HidCapsResult capabilities() override { return {}; }
    HostResult<std::u16string> productString() override { return HostResult<std::u16string>::failure(1); }
    HidReadResult read(std::size_t, std::chrono::milliseconds) override { return {}; }
    void stopRead() override {}
    void resetStop() override {}
    HidWriteResult write(const std::vector<std::uint8_t>&, std::chrono::milliseconds) override { return {}; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }

private:
    std::string path_;
    bool open_ = true;
};

class HidrawMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        udev->nodes = {uhidNode(), usbNode()};
        ASSERT_TRUE(monitor.start().ok());
    }
    // Each push queues an event built by uhidNode, so the HID path is cut at /hidraw/ as for real
    // records.
    void push(const char* action, const std::string& syspath) { udev->monitor->push({action, uhidNode(syspath)}); }

    std::shared_ptr<FakeUdevApi> udev = std::make_shared<FakeUdevApi>();
    // The monitor opens the kernel source. SetUp gives the fake two nodes so watches can be
    // checked against them.
    HidrawMonitor monitor{udev, "kernel"};
};

TEST_F(HidrawMonitorTest, ArrivalsAndRemovalsByLowerCasePath) {
    push("add", kUhidNode);
    push("change", kUhidNode);                    // not a plug event
    push("add", "/sys/devices/virtual/misc/x");  // not a node
    push("remove", kUhidNode);
    // Only the add and remove of a node become events, in order; the change and the add of a
    // non-node yield nothing.
    auto e = monitor.wait();
    EXPECT_EQ(e.kind, HidMonitorEventKind::Arrival);
    EXPECT_EQ(e.path, lower(kUhidNode));
    e = monitor.wait();
    EXPECT_EQ(e.kind, HidMonitorEventKind::Removal);
    EXPECT_EQ(e.path, lower(kUhidNode));
    EXPECT_EQ(udev->openedSources, std::vector<std::string>{"kernel"});
}

TEST_F(HidrawMonitorTest, RemovalOfAWatchedNodeReportsEachWatch) {
    const auto a = monitor.watchHandle(std::make_shared<OpenStub>(lower(kUhidNode)));
    const auto b = monitor.watchHandle(std::make_shared<OpenStub>(lower(kUhidNode)));
    const auto other = monitor.watchHandle(std::make_shared<OpenStub>(lower(kUsbNode)));
    ASSERT_TRUE(a.ok() && b.ok() && other.ok());
    // b is unwatched before the removal, so only a gets a HandleRemoval. The other node's watch is
    // untouched.
    monitor.unwatchHandle(*b.value);
    push("remove", kUhidNode);
    push("add", kUsbNode);  // a marker: every event of the removal comes before it
    std::vector<HidMonitorEvent> events;
    // Exactly three events come out: the path's Removal, then a's HandleRemoval, then the marker's
    // Arrival.
    for (int k = 0; k < 3; ++k) events.push_back(monitor.wait());
    EXPECT_EQ(events[0].kind, HidMonitorEventKind::Removal);
    EXPECT_EQ(events[1].kind, HidMonitorEventKind::HandleRemoval);
    EXPECT_EQ(events[1].notification, *a.value);
    EXPECT_EQ(events[2].kind, HidMonitorEventKind::Arrival);
}

TEST_F(HidrawMonitorTest, WatchRefusesClosedHandlesAndDevicesThatLeft) {
    auto closed = std::make_shared<OpenStub>(lower(kUhidNode));
    closed->close();
    // A closed handle and a null handle both give EBADF.
    EXPECT_EQ(monitor.watchHandle(closed).error, static_cast<HostError>(EBADF));
    EXPECT_EQ(monitor.watchHandle(nullptr).error, static_cast<HostError>(EBADF));
    const auto replaced = monitor.watchHandle(
        std::make_shared<OpenStub>("/sys/devices/virtual/misc/uhid/0003:1209:000a.0001/hidraw/hidraw0"));
    // Counter 0001 matches no current node, because that device has left, so the watch is refused
    // with ENODEV.
    EXPECT_EQ(replaced.error, static_cast<HostError>(ENODEV));
}

TEST_F(HidrawMonitorTest, WakesCoalesceAndStopEndsABlockedWait) {
    monitor.wake();
    monitor.wake();
    // Two wakes before a wait yield a single Wake event, so the next wait would block.
    EXPECT_EQ(monitor.wait().kind, HidMonitorEventKind::Wake);
    auto waiting = std::async(std::launch::async, [&] { return monitor.wait(); });
    // stop wakes the blocked wait with Stopped, and the later wait also returns Stopped at once.
    monitor.stop();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get().kind, HidMonitorEventKind::Stopped);
    EXPECT_EQ(monitor.wait().kind, HidMonitorEventKind::Stopped);
}

TEST(HidrawMonitorStart, FailureCarriesTheHostError) {
    auto udev = std::make_shared<FakeUdevApi>();
    // The fake fails monitor creation with this errno, which start must pass back.
    udev->monitorError = EPROTONOSUPPORT;
    HidrawMonitor monitor(udev, "udev");
    const auto started = monitor.start();
    EXPECT_FALSE(started.ok());
    EXPECT_EQ(started.error, static_cast<HostError>(EPROTONOSUPPORT));
}

}  // namespace
}  // namespace devio
