#include "app/TracingHidHost.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/AppTrace.h"
#include "tests/support/TempFolder.h"
#include "app/TextEncoding.h"

namespace {

using r88app::TextEncoding;

// A host whose every open fails (until told to let them pass); its hint
// depends on the error number.
class RefusingHost : public devio::IHidHost {
public:
    devio::HidEnumeration enumerate() override { return {}; }
    devio::HostResult<std::shared_ptr<devio::IHidHandle>> open(const std::string&) override {
        if (allow) return devio::HostResult<std::shared_ptr<devio::IHidHandle>>::success(nullptr);
        return devio::HostResult<std::shared_ptr<devio::IHidHandle>>::failure(13);
    }
    bool allow = false;
    std::unique_ptr<devio::IHidMonitor> createMonitor() override { return nullptr; }
    devio::HostResult<std::string> instanceFromPath(const std::string&) override {
        return devio::HostResult<std::string>::failure(2);
    }
    devio::HostResult<std::string> parentInstance(const std::string&) override {
        return devio::HostResult<std::string>::failure(2);
    }
    std::string describeOpenError(const std::string& path, devio::HostError error) override {
        return error == 13 ? "permission denied on " + path + ": install the rule" : std::string();
    }
};

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t count(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

TEST(TracingHidHostTest, HintReachesTheTraceOncePerTextAndIsPassedOn) {
    devio::test::TempFolder folder;
    const auto log = folder / "trace.log";
    ASSERT_TRUE(OpenAppLogFile(log));
    r88app::TracingHidHost host(std::make_shared<RefusingHost>());

    EXPECT_EQ(host.describeOpenError("/dev/hidraw3", 13), "permission denied on /dev/hidraw3: install the rule");
    EXPECT_EQ(host.describeOpenError("/dev/hidraw3", 13), "permission denied on /dev/hidraw3: install the rule");
    EXPECT_EQ(host.describeOpenError("/dev/hidraw4", 13), "permission denied on /dev/hidraw4: install the rule");
    EXPECT_EQ(host.describeOpenError("/dev/hidraw5", 5), "");

    const std::string bytes = readBytes(log);
    EXPECT_EQ(count(bytes, TextEncoding::toUtf16Le("permission denied on /dev/hidraw3: install the rule\r\n")), 1u);
    EXPECT_EQ(count(bytes, TextEncoding::toUtf16Le("permission denied on /dev/hidraw4: install the rule\r\n")), 1u);
    EXPECT_EQ(count(bytes, TextEncoding::toUtf16Le("/dev/hidraw5")), 0u);
}

// A refused node is remembered, said once to the listener, and forgotten
// once it opens; other errors block nothing.
TEST(TracingHidHostTest, RefusedNodesStayBlockedUntilTheyOpen) {
    auto inner = std::make_shared<RefusingHost>();
    r88app::TracingHidHost host(inner, "sudo cp rule");
    int told = 0;
    host.setListener([&told] { ++told; });
    EXPECT_EQ(host.blockedMouseText(), "");
    host.describeOpenError("/dev/hidraw3", 13);
    host.describeOpenError("/dev/hidraw3", 13);
    host.describeOpenError("/dev/hidraw5", 5);
    EXPECT_EQ(host.blockedPaths(), std::vector<std::string>{"/dev/hidraw3"});
    EXPECT_EQ(told, 1);
    const std::string text = host.blockedMouseText();
    EXPECT_NE(text.find("permission denied"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  sudo cp rule"), std::string::npos) << text;
    inner->allow = true;
    EXPECT_TRUE(host.open("/dev/hidraw3").ok());
    EXPECT_TRUE(host.blockedPaths().empty());
    EXPECT_EQ(host.blockedMouseText(), "");
    host.setListener(nullptr);
    host.describeOpenError("/dev/hidraw4", 13);  // nobody listens any more: no call
    EXPECT_EQ(told, 1);
}

}  // namespace
