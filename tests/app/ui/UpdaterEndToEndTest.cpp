// The whole updater on the simulated mouse, run as a user would run it
// unattended: r88vanta-update --simulate[=...] --console --yes, through the
// real library stack, the protocol device and its features.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <sstream>

#include "app/CR88VANTA_DFUDlg.h"
#include "app/ProductConstants.h"
#include "app/StringTable.h"
#include "tests/support/HidTraceFile.h"
#include "tests/support/UpdaterProcess.h"
#include "devio/platform/SettingsKeyPath.h"

namespace r88test {
namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string text(int id) { return r88app::StringTable::load(1033, id); }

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
    const auto shownLines = lines(result.out);
    ASSERT_GE(shownLines.size(), 2u);
    EXPECT_EQ(shownLines[shownLines.size() - 2], text(1036));
    EXPECT_EQ(lastLine(), r88app::kAdviceAfterFailure);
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
                         "r88vanta-update: stopped by a signal (SIGINT, SIGTERM or SIGHUP) in state 0, before an outcome"),
              1)
        << result.err.substr(0, 2000);
    EXPECT_EQ(result.err.find("giving up"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndToEndStop, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(::sigabbrev_np(info.param)); });

// A silent mouse holds the dialog 33 s in one exchange (11 tries of 3 s);
// a stop or the --wait deadline must not wait for that. The bound is far
// below the block, so it does not depend on the machine's speed.
constexpr auto kWellBeforeTheBlockEnds = std::chrono::seconds(10);

// Reports written so far to any device; the trace may still be growing.
std::size_t writesSoFar(const std::string& hidTrace) {
    const std::string text = HidTraceFile::read(hidTrace);
    std::size_t n = 0;
    for (std::size_t at = text.find(" write h"); at != std::string::npos; at = text.find(" write h", at + 1)) ++n;
    return n;
}

std::vector<std::string> reportedBuilds(const std::string& hidTrace) {
    HidTraceFile trace;
    const std::string problem = trace.load(hidTrace);
    EXPECT_EQ(problem, "");
    return reportedBuilds(trace);
}

// The simulated mouse has been asked something it will never answer.
bool silentExchangeStarted(const std::string& hidTrace) { return writesSoFar(hidTrace) > 0; }

// The window on Qt's offscreen platform, where there is one.
std::map<std::string, std::string> frontEnd(bool window) {
    if (!window) return {};
    return {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "offscreen"}};
}

std::vector<std::string> frontEndArguments(bool window, std::vector<std::string> arguments) {
    if (!window) arguments.push_back("--console");
    return arguments;
}

// Qt's own warnings (here: no XDG_RUNTIME_DIR, as under sudo) belong to the
// trace, not to the terminal of a person who started the window.
TEST(EndToEndWindow, AWindowRunLeavesTheTerminalQuiet) {
    UpdaterProcess updater;
    auto environment = frontEnd(true);
    environment["XDG_RUNTIME_DIR"] = "";
    const CapturedRunResult result = updater.run({"--simulate", "--yes", "--wait", "60"}, {}, environment);
    EXPECT_EQ(result.exitStatus, 0) << result.err.substr(0, 2000);
    EXPECT_EQ(result.err, "");
}

struct BlockedStop {
    const char* name;
    int signal;  // 0: the --wait deadline ends it
    const char* wait;
    const char* expected;
    bool window;
};

class EndToEndBlockedStop : public ::testing::TestWithParam<BlockedStop> {};

TEST_P(EndToEndBlockedStop, EndsWellBeforeTheSilentMouseWouldLetGo) {
    const BlockedStop& c = GetParam();
    UpdaterProcess updater;
    const std::string hidTrace = updater.path("hid.txt");
    const SignalWhen when{c.signal, [&](const std::string&) { return c.signal != 0 && silentExchangeStarted(hidTrace); }};
    const CapturedRunResult result = updater.run(
        frontEndArguments(c.window, {"--simulate=drop-every=1", "--yes", "--wait", c.wait, "--hid-trace", hidTrace}),
        when, frontEnd(c.window));
    ASSERT_FALSE(result.timedOut);
    EXPECT_TRUE(silentExchangeStarted(hidTrace)) << "the dialog was held by the mouse";
    EXPECT_EQ(result.exitStatus, 3) << result.err.substr(0, 2000);
    EXPECT_LT(result.elapsed, kWellBeforeTheBlockEnds);
    EXPECT_NE(result.err.find(c.expected), std::string::npos) << result.err.substr(0, 2000);
}

std::vector<BlockedStop> blockedStops() {
    std::vector<BlockedStop> cases{{"SIGINT", SIGINT, "80", "stopped by a signal", false},
                                   {"SIGTERM", SIGTERM, "80", "stopped by a signal", false},
                                   {"Wait", 0, "1", "no outcome within 1 s (--wait)", false}};
#if R88_HAVE_QT
    cases.push_back({"WindowSIGTERM", SIGTERM, "80", "stopped by SIGTERM in state 0", true});
    cases.push_back({"WindowWait", 0, "1", "no outcome within 1 s (--wait)", true});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEndBlockedStop, ::testing::ValuesIn(blockedStops()),
                         [](const auto& info) { return std::string(info.param.name); });

// The updated mouse comes back but never answers. Its reads hold the dialog,
// where the restart watchdog cannot fire, for the library's ten tries of
// three seconds; the front end ends them when the watchdog is due, and the
// run ends in failure then, in both front ends.
class EndToEndSilentReturn : public ::testing::TestWithParam<bool> {};

TEST_P(EndToEndSilentReturn, EndsAtTheRestartWatchdog) {
    const bool window = GetParam();
    UpdaterProcess updater;
    const CapturedRunResult result = updater.run(
        frontEndArguments(window, {"--simulate=start=bootloader,silence=application", "--yes", "--wait", "3"}), {},
        frontEnd(window));
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 1) << result.err.substr(0, 2000);
    // The window shows its texts on screen; the terminal prints them.
    if (!window) {
        EXPECT_NE(result.out.find(r88app::kAdviceMouseNotBack), std::string::npos) << result.out;
    }
    EXPECT_LT(result.elapsed, kWellBeforeTheBlockEnds);
}

std::vector<bool> silentReturnFrontEnds() {
#if R88_HAVE_QT
    return {false, true};
#else
    return {false};
#endif
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEndSilentReturn, ::testing::ValuesIn(silentReturnFrontEnds()),
                         [](const auto& info) { return std::string(info.param ? "Window" : "Console"); });

// /LOG writes its trace only where no other user can steer it; when it
// cannot, the run goes on and says so once, instead of losing it unseen.
TEST(EndToEndTraceFile, ALogThatCannotBeWrittenIsSaidOnce) {
    UpdaterProcess updater;
    const std::filesystem::path own = updater.path("own");
    const std::filesystem::path linked = updater.path("linked");
    std::filesystem::create_directory(own);
    std::filesystem::create_directory(linked);
    std::filesystem::create_symlink(updater.path("elsewhere"), linked / "R88VantaFirmwareUpdate.log");
    const struct {
        const char* label;
        std::filesystem::path documents;
        bool written;
    } cases[] = {
        {"a folder of ours", own, true},
        {"a link in the file's place", linked, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const CapturedRunResult result = updater.run({"--simulate=firmware=127.1.7", "--console", "--yes", "/LOG"}, {},
                                                     {{"XDG_DOCUMENTS_DIR", c.documents.string()}});
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        const std::filesystem::path file = c.documents / "R88VantaFirmwareUpdate.log";
        EXPECT_EQ(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)), c.written);
        const std::string line =
            "r88vanta-update: /LOG: the trace is not written to a file: " + file.string() + ": it is a link\n";
        EXPECT_EQ(result.err.find(line) != std::string::npos, !c.written) << result.err;
        EXPECT_EQ(result.err.find("/LOG"), result.err.rfind("/LOG")) << "said once";
    }
    EXPECT_FALSE(std::filesystem::exists(updater.path("elsewhere"))) << "the link was not followed";
}

// Another program holds the updater's settings lock for good: the dialog's
// thread waits on it (a bounded wait), and a stop still ends the run at once.
TEST(EndToEndHeldLock, AStopDoesNotWaitForTheSettingsLock) {
    UpdaterProcess updater;
    std::filesystem::path key = std::filesystem::path(updater.path("config")) / "brisvale" / "settings";
    for (const std::string& name : devio::platform::SettingsKeyPath::folderNames(r88app::kSettingsKeyPath)) key /= name;
    std::filesystem::create_directories(key);
    const int holder = ::open((key / "#lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // Asked while the run has shown nothing yet: it waits on the lock before its first text.
    const auto asked = std::chrono::steady_clock::now();
    const SignalWhen when{SIGTERM, [&](const std::string& out) {
                              return out.empty() && std::chrono::steady_clock::now() - asked > std::chrono::milliseconds(300);
                          }};
    const CapturedRunResult result = updater.run({"--simulate", "--console", "--yes", "--wait", "80"}, when);
    ::close(holder);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 3) << result.err.substr(0, 2000);
    EXPECT_NE(result.err.find("stopped by"), std::string::npos) << result.err.substr(0, 2000);
}

// During the transfer a first stop signal waits for the outcome: the update
// finishes, and the program ends as it would have.
struct DeferredStop {
    const char* name;
    int signal;
    bool window;
};

class EndToEndDeferredStop : public ::testing::TestWithParam<DeferredStop> {};

TEST_P(EndToEndDeferredStop, FirstSignalDuringTheTransferWaitsForTheOutcome) {
    const DeferredStop& c = GetParam();
    UpdaterProcess updater;
    const std::string hidTrace = updater.path("hid.txt");
    // A few hundred packets have gone to the bootloader.
    const SignalWhen when{c.signal, [&](const std::string&) {
                              // Well past the application's few dozen requests: packets are flowing.
                              return writesSoFar(hidTrace) > 400;
                          }};
    const CapturedRunResult result = updater.run(
        frontEndArguments(c.window, {"--simulate=latency=1", "--yes", "--wait", "80", "--hid-trace", hidTrace}), when,
        frontEnd(c.window));
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0) << result.err.substr(0, 2000);
    EXPECT_EQ(reportedBuilds(hidTrace).back(), "00 07") << "the mouse came back updated";
    EXPECT_NE(result.err.find(std::string(::sigabbrev_np(c.signal)) +
                              " received while the mouse is being updated; stopping once the update has an outcome"),
              std::string::npos)
        << result.err.substr(0, 2000);
    if (!c.window) {
        const auto shown = lines(result.out);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), text(1030));
    }
}

std::vector<DeferredStop> deferredStops() {
    std::vector<DeferredStop> cases{{"HUP", SIGHUP, false}, {"INT", SIGINT, false}};
#if R88_HAVE_QT
    cases.push_back({"WindowHUP", SIGHUP, true});
    cases.push_back({"WindowTERM", SIGTERM, true});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndToEndDeferredStop, ::testing::ValuesIn(deferredStops()),
                         [](const auto& info) { return std::string(info.param.name); });

// Two signals in a row during the transfer: two SIGHUPs (the shell's and the
// kernel's when the terminal closes) never end it; a second SIGINT or
// SIGTERM is a deliberate stop of the update itself, at once, with a line
// saying what that leaves and what to do.
struct RepeatedStop {
    const char* name;
    int signal;
    bool window;
    int exitStatus;
};

class EndToEndRepeatedStop : public ::testing::TestWithParam<RepeatedStop> {};

TEST_P(EndToEndRepeatedStop, TwoSignalsDuringTheTransfer) {
    const RepeatedStop& c = GetParam();
    UpdaterProcess updater;
    const std::string hidTrace = updater.path("hid.txt");
    SignalWhen when{c.signal, [&](const std::string&) { return writesSoFar(hidTrace) > 400; }};
    when.again = [](const std::string& err) { return err.find("stopping once the update has an outcome") != std::string::npos; };
    const CapturedRunResult result = updater.run(
        frontEndArguments(c.window, {"--simulate=latency=1", "--yes", "--wait", "80", "--hid-trace", hidTrace}), when,
        frontEnd(c.window));
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err.substr(0, 2000);
    const std::string forced = std::string(::sigabbrev_np(c.signal)) +
                               " again: stopping the update now; the mouse is left in its bootloader; running the "
                               "updater again finishes the update";
    if (c.exitStatus == 0) {
        EXPECT_EQ(reportedBuilds(hidTrace).back(), "00 07") << "the mouse came back updated";
        EXPECT_EQ(result.err.find(" again: "), std::string::npos) << result.err.substr(0, 2000);
    } else {
        EXPECT_NE(result.err.find(forced), std::string::npos) << result.err.substr(0, 2000);
        EXPECT_LT(writesSoFar(hidTrace), 2000u) << "the transfer stopped, it did not run to its end";
    }
}

std::vector<RepeatedStop> repeatedStops() {
    std::vector<RepeatedStop> cases{{"HUP", SIGHUP, false, 0}, {"INT", SIGINT, false, 3}, {"TERM", SIGTERM, false, 3}};
#if R88_HAVE_QT
    cases.push_back({"WindowHUP", SIGHUP, true, 0});
    cases.push_back({"WindowTERM", SIGTERM, true, 3});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndToEndRepeatedStop, ::testing::ValuesIn(repeatedStops()),
                         [](const auto& info) { return std::string(info.param.name); });

// `| head -1`: the reader of the output goes away at once; the update goes
// on to its end instead of dying of SIGPIPE half way.
TEST(EndToEndOutput, AVanishedReaderDoesNotStopTheUpdate) {
    UpdaterProcess updater;
    const std::string hidTrace = updater.path("hid.txt");
    SignalWhen when{0, [](const std::string& out) { return out.find('\n') != std::string::npos; }};
    when.closeOutput = true;
    const CapturedRunResult result =
        updater.run({"--simulate", "--console", "--yes", "--wait", "80", "--hid-trace", hidTrace}, when);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0) << "-1: killed\n" << result.err.substr(0, 2000);
    EXPECT_EQ(reportedBuilds(hidTrace).back(), "00 07") << "the mouse came back updated";
}

// Started with standard descriptors closed: the files the updater opens
// must not take their places (the trace read back as a stop signal, the
// console's lines written into the HID trace).
TEST(EndToEndOutput, ClosedStandardDescriptorsChangeNothing) {
    const struct {
        const char* name;
        const char* redirections;
        std::vector<std::string> extra;
    } cases[] = {
        {"output and error closed, trace on", ">&- 2>&-", {"-v"}},
        {"input and output closed", "<&- >&-", {}},
        {"all three closed", "<&- >&- 2>&-", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterProcess updater;
        const std::string hidTrace = updater.path("hid.txt");
        std::vector<std::string> arguments{"--simulate", "--console", "--yes", "--wait", "80", "--hid-trace", hidTrace};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const CapturedRunResult result = updater.runRedirected(c.redirections, arguments);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitStatus, 0) << result.err.substr(0, 2000);
        HidTraceFile trace;
        EXPECT_EQ(trace.load(hidTrace), "") << "the HID trace holds something else";
        const auto builds = reportedBuilds(trace);
        ASSERT_FALSE(builds.empty());
        EXPECT_EQ(builds.back(), "00 07") << "the mouse came back updated";
    }
}

}  // namespace
}  // namespace r88test
