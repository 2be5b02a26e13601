// The Windows HID host against what the machine has. Under Wine there is no
// HID device: what needs one is skipped, with the reason.

#include <gtest/gtest.h>

#include <windows.h>

#include "devio/base/ConfigurationConstants.h"
#include "devio/platform/windows/WindowsHidHost.h"

namespace devio {
namespace {

TEST(WindowsHidHost, EnumerationSucceedsAndListsLowerCasePaths) {
    const auto host = WindowsHidHost::create();
    const HidEnumeration e = host->enumerate();
    // On failure, the message names the call that failed and its error code.
    EXPECT_TRUE(e.ok) << e.failedCall << " failed with " << e.error;
    for (const HidNodeInfo& node : e.nodes) {
        // Where the machine has no HID device the list is empty and the loop checks nothing.
        for (char c : node.path) EXPECT_FALSE(c >= 'A' && c <= 'Z') << node.path;
    }
}

TEST(WindowsHidHost, AMissingPathFailsToOpenWithTheHostsError) {
    const auto host = WindowsHidHost::create();
    const auto opened = host->open("\\\\?\\hid#vid_1209&pid_0001#0&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    EXPECT_FALSE(opened.ok());
    EXPECT_NE(opened.error, 0u);
    // Looking up the instance of an unknown path, and the parent of an unknown instance, must fail
    // as well.
    EXPECT_FALSE(host->instanceFromPath("\\\\?\\hid#nothing#0#{4d1e55b2-f16f-11cf-88cb-001111000030}").ok());
    EXPECT_FALSE(host->parentInstance("HID\\NOTHING\\0").ok());
}

TEST(WindowsHidHost, MonitorWakesAndStops) {
    const auto host = WindowsHidHost::create();
    auto monitor = host->createMonitor();
    const auto started = monitor->start();
    // Starting needs a notification window; without one the test is skipped with the error.
    if (!started.ok()) GTEST_SKIP() << "no window system for the notification window (error " << started.error << ")";
    monitor->wake();
    // The wake is queued before waiting, so wait returns it at once; after stop, the next wait
    // reports Stopped.
    EXPECT_EQ(monitor->wait().kind, HidMonitorEventKind::Wake);
    monitor->stop();
    EXPECT_EQ(monitor->wait().kind, HidMonitorEventKind::Stopped);
}

TEST(WindowsHidHost, OpensAPluggedMouseAndReadsItsAttributes) {
    const auto host = WindowsHidHost::create();
    for (const HidNodeInfo& node : host->enumerate().nodes) {
        const auto opened = host->open(node.path);
        // Nodes that cannot be opened, that give no attributes or whose vendor differs from
        // kVendorId are passed over; the first match must report exactly one collection and
        // resolve its path to an instance.
        if (!opened.ok()) continue;
        const auto attributes = (*opened.value)->attributes();
        if (!attributes.ok() || attributes.value->vendorId != kVendorId) continue;
        const HidCapsResult caps = (*opened.value)->capabilities();
        ASSERT_TRUE(caps.ok());
        ASSERT_EQ(caps.collections.size(), 1u);
        EXPECT_TRUE(host->instanceFromPath(node.path).ok());
        return;
    }
    GTEST_SKIP() << "needs a mouse of vendor 0x1209 plugged in (none under Wine)";
}

}  // namespace
}  // namespace devio
