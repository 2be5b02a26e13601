// The whole updater on the simulated mouse, run as a user would run it
// unattended: r88vanta-update --simulate[=...] --console --yes, through the
// real library stack, the protocol device and its features.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>

#include "app/StringTable.h"
#include "app/TextEncoding.h"
#include "tests/support/HidTraceFile.h"
#include "tests/support/UpdaterProcess.h"

namespace r88test {
namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string text(int id) { return r88app::TextEncoding::toUtf8(r88app::StringTable::load(1033, id)); }

// The firmware build numbers the application-mode mouse reported, in order
// (feature 0x0003 replies: prefix "U1 ", version 27 01, build).
std::vector<std::string> reportedBuilds(const HidTraceFile& trace) {
    std::vector<std::string> builds;
    const std::string marker = " 55 31 20 27 01 ";
    for (const TracedReport& report : trace.reports()) {
        if (report.write || report.productId != 0x0001) continue;
        const std::string hex = report.hex();
        const auto at = hex.find(marker);
        if (at != std::string::npos) builds.push_back(hex.substr(at + marker.size(), 5));
    }
    return builds;
}

std::vector<int> percentages(const std::string& out) {
    std::vector<int> shown;
    for (const std::string& line : lines(out)) {
        if (line.rfind("Progress: ", 0) == 0) shown.push_back(std::stoi(line.substr(10)));
    }
    return shown;
}

class EndToEnd : public ::testing::Test {
protected:
    CapturedRunResult run(const std::string& scenario, bool console = true) {
        const std::string simulate = scenario.empty() ? "--simulate" : "--simulate=" + scenario;
        std::vector<std::string> arguments{simulate, "--yes", "--wait", "60", "--hid-trace", updater.path("trace.txt")};
        if (console) arguments.push_back("--console");
        result = updater.run(arguments);
        EXPECT_EQ(trace.load(updater.path("trace.txt")), "");
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.err.find("giving up"), std::string::npos) << result.err;
        return result;
    }
    std::string lastLine() const {
        const auto shown = lines(result.out);
        return shown.empty() ? std::string() : shown.back();
    }

    UpdaterProcess updater;
    CapturedRunResult result;
    HidTraceFile trace;
};

TEST_F(EndToEnd, UpdatesTheSimulatedMouseFrom127_1_6To127_1_7) {
    run("");
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err.substr(0, 4000);
    EXPECT_EQ(lastLine(), text(1030));
    const std::vector<int> shown = percentages(result.out);
    ASSERT_FALSE(shown.empty());
    for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_GT(shown[i], shown[i - 1]);
    EXPECT_EQ(shown.back(), 100);

    // Before the update the mouse said build 6; the one that came back says build 7.
    const std::vector<std::string> builds = reportedBuilds(trace);
    ASSERT_GE(builds.size(), 2u);
    EXPECT_EQ(builds.front(), "00 06");
    EXPECT_EQ(builds.back(), "00 07");
    EXPECT_EQ(result.out.find("starts again"), std::string::npos) << "one attempt was enough";
    EXPECT_GT(trace.count(true, 0x0002), 2820u) << "every packet went to the bootloader";
}

TEST_F(EndToEnd, FailingBootloaderEndsInFailureAfterThreeAttempts) {
    run("error-packet=5,error-times=3,refuse-restart=1");
    EXPECT_EQ(result.exitStatus, 1) << result.out;
    EXPECT_EQ(lastLine(), text(1036));
    const auto shownLines = lines(result.out);
    EXPECT_EQ(std::count(shownLines.begin(), shownLines.end(), "The transfer starts again from the beginning."), 2);
    const std::vector<std::string> builds = reportedBuilds(trace);
    ASSERT_FALSE(builds.empty());
    EXPECT_EQ(builds.back(), "00 06") << "the mouse never ran new firmware";
}

TEST_F(EndToEnd, UpToDateMouseIsLeftAlone) {
    run("firmware=1.7", false);  // without a display the terminal is used anyway
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_EQ(lastLine(), text(1035));
    EXPECT_FALSE(trace.productSeen(0x0002)) << "the bootloader never appeared";
    EXPECT_TRUE(percentages(result.out).empty());
}

TEST(EndToEndWait, GivesUpWhenNoMouseComes) {
    UpdaterProcess updater;
    const CapturedRunResult result = updater.run({"--simulate=devices=none", "--console", "--yes", "--wait", "0.2"});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_NE(result.err.find("no outcome within 0.2 s (--wait); giving up in state 0"), std::string::npos)
        << result.err.substr(0, 2000);
    const auto shown = lines(result.out);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), text(1034));
}

class EndToEndStop : public ::testing::TestWithParam<int> {};

TEST_P(EndToEndStop, SignalEndsTheRunBeforeAnOutcome) {
    UpdaterProcess updater;
    // The first line out means the dialog runs; the long --wait must not be what ends it.
    const SignalWhen once{GetParam(), [](const std::string& out) { return out.find('\n') != std::string::npos; }};
    const CapturedRunResult result =
        updater.run({"--simulate=devices=none", "--console", "--yes", "--wait", "80"}, once);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 3) << "-1 would mean the signal killed it\n" << result.err.substr(0, 2000);
    const auto complaints = lines(result.err);
    EXPECT_EQ(std::count(complaints.begin(), complaints.end(),
                         "r88vanta-update: stopped by a signal (SIGINT or SIGTERM) in state 0, before an outcome"),
              1)
        << result.err.substr(0, 2000);
    EXPECT_EQ(result.err.find("giving up"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndToEndStop, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM"); });

}  // namespace
}  // namespace r88test
