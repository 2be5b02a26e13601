// Where debugger-output lines go, and how a debugger is told to be watching.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devio/platform/DebugOutputRoute.h"
#include "devio/platform/TracerPid.h"

namespace devio::platform {
namespace {

TEST(DebugOutputRoute, JournalAlwaysStandardErrorOnlyOnceAsked) {
    std::vector<std::string> journal;
    std::vector<std::string> standardError;
    DebugOutputRoute route([&](std::string_view l) { journal.emplace_back(l); },
                           [&](std::string_view l) { standardError.emplace_back(l); });
    route.write("quiet\n");
    route.write("");  // nothing to send
    route.alsoToStandardError();
    route.write("loud\n");
    EXPECT_EQ(journal, (std::vector<std::string>{"quiet\n", "loud\n"}));
    EXPECT_EQ(standardError, (std::vector<std::string>{"loud\n"}));
}

TEST(TracerPid, OnlyANonZeroTracerCounts) {
    const struct {
        const char* status;
        bool attached;
    } cases[] = {
        {"Name:\tx\nTracerPid:\t0\nUid:\t0\n", false},
        {"Name:\tx\nTracerPid:\t4242\nUid:\t0\n", true},
        {"TracerPid:\t17", true},                       // first line, no line end
        {"Name:\tx\nUid:\t0\n", false},                 // no such field
        {"Name:\tx\nTracerPid:\t\n", false},            // no number
        {"Name:\tx\nTracerPid:\t12ab\n", false},        // not a number
        {"Name:\tTracerPid:\t5\nTracerPid:\t0\n", false},  // only a field at a line start counts
        {"Name:\tx\nTracerPid:\t000\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(TracerPid::attached(c.status), c.attached) << c.status;
}

}  // namespace
}  // namespace devio::platform
