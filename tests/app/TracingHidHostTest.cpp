/*
 * Tests the tracing wrapper around a HID host, with RefusingHost as the wrapped host. Open errors
 * become hints, and each distinct hint is written once to the UTF-16LE trace log. Nodes that
 * failed to open stay blocked until they open or the wrapper's monitor reports their removal. A
 * listener is called as the blocked list changes, and blockedMouseText and problemOf build the
 * user's text from the error and from whether the access rule is installed.
 */
#include "app/TracingHidHost.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include "app/AppTrace.h"
#include "tests/support/TempFolder.h"
#include "app/TextEncoding.h"
#include "devio/platform/HidMonitor.h"

namespace {

using r88app::TextEncoding;

// A host whose every open fails (until told to let them pass); its hint
// depends on the error number.
class RefusingHost : public devio::IHidHost {
public:
    devio::HidEnumeration enumerate() override { return {}; }
    // A successful open carries a null handle, because the wrapper only needs ok() to count the
    // node as opened.
    devio::HostResult<std::shared_ptr<devio::IHidHandle>> open(const std::string&) override {
        if (allow) return devio::HostResult<std::shared_ptr<devio::IHidHandle>>::success(nullptr);
        return devio::HostResult<std::shared_ptr<devio::IHidHandle>>::failure(13);
    }
    bool allow = false;
    std::unique_ptr<devio::IHidMonitor> createMonitor() override;
    devio::HostResult<std::string> instanceFromPath(const std::string&) override {
        return devio::HostResult<std::string>::failure(2);
    }
    devio::HostResult<std::string> parentInstance(const std::string&) override {
        return devio::HostResult<std::string>::failure(2);
    }
    std::string describeOpenError(const std::string& path, devio::HostError error) override {
        // ENOENT and ENODEV give an empty hint, the case of a node gone before it could be opened.
        // Every other error except EACCES reads as busy.
        if (error == ENOENT || error == ENODEV) return {};
        return error == EACCES ? "permission denied on " + path + ": install the rule" : path + ": busy";
    }
    // Its notification source reports these removals, then stops.
    std::vector<std::string> removals;
};

// wait hands out the listed paths one by one as Removal events, then a value-initialized event
// once the list runs out. start succeeds and watchHandle always fails.
class ListedRemovals : public devio::IHidMonitor {
public:
    explicit ListedRemovals(std::vector<std::string> paths) : paths_(std::move(paths)) {}
    devio::HostResult<bool> start() override { return devio::HostResult<bool>::success(true); }
    devio::HidMonitorEvent wait() override {
        if (next_ >= paths_.size()) return {};
        return {devio::HidMonitorEventKind::Removal, paths_[next_++], 0};
    }
    void wake() override {}
    void stop() override {}
    devio::HostResult<devio::HidNotificationId> watchHandle(const std::shared_ptr<devio::IHidHandle>&) override {
        return devio::HostResult<devio::HidNotificationId>::failure(2);
    }
    void unwatchHandle(devio::HidNotificationId) override {}

private:
    std::vector<std::string> paths_;
    std::size_t next_ = 0;
};

// The list is copied when the monitor is created, so removals must be filled before createMonitor
// is called.
std::unique_ptr<devio::IHidMonitor> RefusingHost::createMonitor() { return std::make_unique<ListedRemovals>(removals); }

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Overlapping matches count too, because the next search starts one past the last hit: "aaa" holds
// "aa" twice.
std::size_t count(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

TEST(TracingHidHostTest, HintReachesTheTraceOncePerTextAndIsPassedOn) {
    devio::test::TempFolder folder;
    const auto log = folder / "trace.log";
    // The trace goes to this file for the rest of the test.
    ASSERT_TRUE(OpenAppLogFile(log));
    r88app::TracingHidHost host(std::make_shared<RefusingHost>());

    EXPECT_EQ(host.describeOpenError("/dev/hidraw3", 13), "permission denied on /dev/hidraw3: install the rule");
    // Repeating the same text must not add a second trace line.
    EXPECT_EQ(host.describeOpenError("/dev/hidraw3", 13), "permission denied on /dev/hidraw3: install the rule");
    EXPECT_EQ(host.describeOpenError("/dev/hidraw4", 13), "permission denied on /dev/hidraw4: install the rule");
    EXPECT_EQ(host.describeOpenError("/dev/hidraw5", ENOENT), "");

    const std::string bytes = readBytes(log);
    // Each hint is stored as UTF-16LE ending in CRLF, so the expected line is encoded the same way
    // before it is searched for.
    EXPECT_EQ(count(bytes, TextEncoding::toUtf16Le("permission denied on /dev/hidraw3: install the rule\r\n")), 1u);
    EXPECT_EQ(count(bytes, TextEncoding::toUtf16Le("permission denied on /dev/hidraw4: install the rule\r\n")), 1u);
    // The empty hint of ENOENT leaves nothing in the trace.
    EXPECT_EQ(count(bytes, TextEncoding::toUtf16Le("/dev/hidraw5")), 0u);
}

std::vector<std::string> paths(const std::vector<r88app::IAccessProblems::BlockedNode>& nodes) {
    std::vector<std::string> out;
    for (const auto& node : nodes) out.push_back(node.path);
    return out;
}

// A node that could not be opened is remembered, said to the listener, and
// forgotten once it opens or leaves; a node that went before it could be
// opened (ENOENT, ENODEV) blocks nothing.
TEST(TracingHidHostTest, UnopenedNodesStayBlockedUntilTheyOpenOrLeave) {
    auto inner = std::make_shared<RefusingHost>();
    // The second argument holds the command text, shown indented in the message, and whether the
    // rule is installed; TheTextSaysWhyAndWhatToDo varies both.
    r88app::TracingHidHost host(inner, {"sudo cp rule", false});
    int told = 0;
    host.setListener([&told] { ++told; });
    EXPECT_EQ(host.blockedMouseText(), "");
    // Two EACCES failures of one node block it once and call the listener once; ENOENT and ENODEV
    // block nothing.
    host.describeOpenError("/dev/hidraw3", EACCES);
    host.describeOpenError("/dev/hidraw3", EACCES);
    host.describeOpenError("/dev/hidraw5", ENOENT);
    host.describeOpenError("/dev/hidraw6", ENODEV);
    EXPECT_EQ(paths(host.blocked()), std::vector<std::string>{"/dev/hidraw3"});
    EXPECT_EQ(told, 1);
    const std::string text = host.blockedMouseText();
    EXPECT_NE(text.find("permission denied"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  sudo cp rule"), std::string::npos) << text;
    inner->allow = true;
    // Opening through the wrapper unblocks the node and tells the listener again, so told becomes
    // 2.
    EXPECT_TRUE(host.open("/dev/hidraw3").ok());
    EXPECT_TRUE(host.blocked().empty());
    EXPECT_EQ(told, 2) << "the dialog hears that the mouse opens now";
    EXPECT_EQ(host.blockedMouseText(), "");

    inner->allow = false;
    host.describeOpenError("/dev/hidraw4", EBUSY);
    ASSERT_EQ(host.blocked().size(), 1u);
    // This must come before createMonitor, which copies the list.
    inner->removals.push_back("/dev/hidraw4");
    const auto monitor = host.createMonitor();
    ASSERT_TRUE(monitor);
    // The removal passes through the wrapper's monitor, which drops the node from the blocked
    // list.
    EXPECT_EQ(monitor->wait().kind, devio::HidMonitorEventKind::Removal);
    EXPECT_TRUE(host.blocked().empty()) << "unplugged: no longer said to be connected";

    host.setListener(nullptr);
    host.describeOpenError("/dev/hidraw4", EACCES);  // nobody listens any more: no call
    // told reaches 4: one for the first block, two for the open, three for the EBUSY block and
    // four for the removal. The EACCES after setListener(nullptr) adds nothing.
    EXPECT_EQ(told, 4);
}

// What the user reads depends on why the mouse could not be opened, and on
// whether the rule that gives access is installed already.
TEST(TracingHidHostTest, TheTextSaysWhyAndWhatToDo) {
    struct Case {
        const char* name;
        devio::HostError error;
        bool ruleInstalled;
        std::vector<std::string> says;
        std::vector<std::string> doesNotSay;
    };
    // Only EACCES gets udev advice, and with the rule installed that advice turns to session
    // access instead. Any other error, EBUSY or EIO alike, gets the wrapped host's busy text and
    // advice to replug.
    const Case cases[] = {
        {"NoRule", EACCES, false, {"permission denied", "Install the udev rule", "\n  sudo cp rule"}, {"is installed"}},
        {"RuleButNotAtTheSeat", EACCES, true,
         {"permission denied", "The udev rule is installed", "SSH", "desktop session", "with sudo", "\n  sudo cp rule"},
         {"Install the udev rule"}},
        {"Busy", EBUSY, false, {"cannot be opened (/dev/hidraw3: busy)", "plug it in again"}, {"udev", "permission"}},
        {"IoError", EIO, true, {"cannot be opened (/dev/hidraw3: busy)", "plug it in again"}, {"udev", "permission"}},
    };
    for (const Case& c : cases) {
        // A fresh host for each row, so no node from an earlier row stays blocked.
        auto inner = std::make_shared<RefusingHost>();
        r88app::TracingHidHost host(inner, {"sudo cp rule", c.ruleInstalled});
        host.describeOpenError("/dev/hidraw3", c.error);
        const std::string text = host.blockedMouseText();
        for (const std::string& part : c.says) EXPECT_NE(text.find(part), std::string::npos) << c.name << ": " << text;
        for (const std::string& part : c.doesNotSay) EXPECT_EQ(text.find(part), std::string::npos) << c.name << ": " << text;
        ASSERT_EQ(host.blocked().size(), 1u) << c.name;
        // problemOf gives the one-line problem of a blocked node. It asks to install the rule only
        // for EACCES when the rule is missing.
        const std::string line = host.problemOf(host.blocked().front());
        EXPECT_EQ(line.find("install the udev rule") != std::string::npos, c.error == EACCES && !c.ruleInstalled)
            << c.name << ": " << line;
    }
}

}  // namespace
