// The hand-over's decisions and traces over fake platform services; the
// real-process behaviour is covered in platform/CompanionHandOverTest.cpp.

#include "app/AppTrace.h"
#include "app/CompanionHandOver.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace {

using namespace std::chrono_literals;
using r88app::CompanionHandOver;
using namespace r88app::platform;

// Settings key path shared by the hand-over and the tests: tests write the recorded program path
// under it before a restart, and read the ProfileId and SendraAgentPath values back after
// WriteHandOverRecord.
const std::string kKeyPath = "Software\\Brisvale\\R88VANTA Firmware Update v7";

// Answers each find with the matches stored for that executable name, and counts the calls so that
// a test can show no process list was read at all.
struct FakeProcesses : IProcessList {
    std::map<std::string, ProcessScan> scans;
    ProcessScan::Status status = ProcessScan::Status::Ok;
    int finds = 0;
    ProcessScan find(std::string_view exeName) override {
        ++finds;
        // operator[] inserts an empty scan for an unknown name, so an unconfigured name finds
        // nothing; the shared status then overrides whatever was stored, which lets one assignment
        // make every lookup fail.
        ProcessScan scan = scans[std::string(exeName)];
        scan.status = status;
        return scan;
    }
};

// Both default to true: the process accepts termination and then exits within the wait.
struct HandleBehaviour {
    bool terminates = true;
    bool exits = true;
};

struct FakeHandle : IProcessHandle {
    explicit FakeHandle(HandleBehaviour b) : behaviour(b) {}
    HandleBehaviour behaviour;
    bool terminate() override { return behaviour.terminates; }
    // The timeout is ignored; the fixture's Timings are all zero in any case, so no test waits.
    bool waitForExit(std::chrono::milliseconds) override { return behaviour.exits; }
};

struct FakeControl : IProcessControl {
    // A pid missing from the map makes open return nullptr, which the hand-over traces as "Failed
    // to get process handle!".
    std::map<ProcessId, HandleBehaviour> handles;  // missing pid: cannot be opened
    // Counts every open attempt, including the ones that return nullptr.
    int opens = 0;
    std::unique_ptr<IProcessHandle> open(ProcessId pid) override {
        ++opens;
        const auto it = handles.find(pid);
        if (it == handles.end()) return nullptr;
        return std::make_unique<FakeHandle>(it->second);
    }
};

struct FakeEvent : INamedEvent {
    bool set() override { return true; }
};

// open finds an existing event only when pavixExists is set, and create succeeds only when
// canCreate is set. With otherOwner both calls return no event with the second lookup field set to
// true, which is how refusals for a foreign owner are reported to the hand-over.
struct FakeEvents : INamedEvents {
    bool pavixExists = false;
    bool canCreate = true;
    bool otherOwner = false;  // both names are held by another user's objects
    // Counts opens and creates together; zero proves no event name was touched.
    int calls = 0;
    NamedEventLookup open(std::string_view) override {
        ++calls;
        if (otherOwner) return {nullptr, true};
        return {pavixExists ? std::make_unique<FakeEvent>() : nullptr};
    }
    NamedEventLookup create(std::string_view) override {
        ++calls;
        if (otherOwner) return {nullptr, true};
        return {canCreate ? std::make_unique<FakeEvent>() : nullptr};
    }
};

// launch records every path it is given and returns the same result whatever the path; check looks
// the path up in checks instead, so record decisions and launch outcomes can be set apart.
struct FakeLauncher : IProgramLauncher {
    LaunchResult result = LaunchResult::Started;
    std::map<std::string, LaunchResult> checks;  // missing path: Started
    std::vector<std::string> launched;
    LaunchResult launch(const std::string& path) override {
        launched.push_back(path);
        return result;
    }
    LaunchResult check(const std::string& path) const override {
        const auto it = checks.find(path);
        return it == checks.end() ? LaunchResult::Started : it->second;
    }
};

// Counts overlapping hits by resuming one character after each match: occurrences("abab", "ab") is
// 2, occurrences("aaa", "aa") is also 2.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class CompanionHandOverUnitTest : public ::testing::Test {
protected:
    // Opening the trace file must succeed, since every test below compares trace output; ASSERT in
    // SetUp stops the test before its body runs.
    void SetUp() override { ASSERT_TRUE(OpenAppLogFile(folder / "trace.log")); }

    // Zero timings keep termination waits from delaying the tests, and the trailing callable
    // ignores whatever it is given. Reach defaults to DesktopUser; only the Nobody test passes
    // another value.
    CompanionHandOver handOver(CompanionHandOver::Reach reach = CompanionHandOver::Reach::DesktopUser) {
        return CompanionHandOver({processes, control, events, launcher, settings, [](auto) {}}, kKeyPath,
                                 CompanionHandOver::Timings{0ms, 0ms, 0ms}, reach);
    }

    // Declared before settings because members are built in declaration order and settings is
    // placed inside this folder.
    devio::test::TempFolder folder;
    FakeProcesses processes;
    FakeControl control;
    FakeEvents events;
    FakeLauncher launcher;
    devio::platform::SettingsStore settings{folder / "config"};
};

TEST_F(CompanionHandOverUnitTest, FindProcessPathSkipsUninspectableAndTakesFirstPath) {
    // The first match has no path, so it cannot be inspected and must be skipped with one trace
    // line; 11 is the first usable one, so 12 is never reached.
    processes.scans["sendra_agent.exe"].matches = {{10, std::nullopt}, {11, "/opt/a/sendra_agent.exe"},
                                                   {12, "/opt/b/sendra_agent.exe"}};
    auto h = handOver();
    // Trace lines also reach stderr, so capturing it here gathers exactly the lines of the one
    // call below.
    testing::internal::CaptureStderr();
    ProcessId pid = 0;
    const std::string path = h.FindProcessPath("sendra_agent.exe", pid);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(path, "/opt/a/sendra_agent.exe");
    EXPECT_EQ(pid, 11);
    // regex_match needs the whole capture to be this single line, so no other trace line may
    // appear for pids 11 or 12.
    EXPECT_TRUE(std::regex_match(err, std::regex(R"(\d{5}\.\d{3}: Failed to get process handle!\n)"))) << err;
}

struct ScanFailureCase {
    ProcessScan::Status status;
    const char* line;
};

TEST_F(CompanionHandOverUnitTest, ScanFailuresAreTracedAndFindNothing) {
    const ScanFailureCase cases[] = {{ProcessScan::Status::NoSnapshot, "Failed to get a snapshot\n"},
                                     {ProcessScan::Status::NoProcesses, "Failed to get first process!\n"}};
    for (const auto& c : cases) {
        processes.status = c.status;
        // Matches are present, but the failure status overrides them; an empty result therefore
        // comes from the status and not from a missing match.
        processes.scans["Pavix.exe"].matches = {{5, "/x/Pavix.exe"}};
        // A fresh hand-over per case; the processes fake is shared, but its status is set again at
        // the top of each loop.
        auto h = handOver();
        testing::internal::CaptureStderr();
        ProcessId pid = 0;
        EXPECT_TRUE(h.FindProcessPath("Pavix.exe", pid).empty());
        EXPECT_FALSE(h.TerminateProcessesByName("Pavix.exe"));
        const std::string err = testing::internal::GetCapturedStderr();
        std::size_t n = 0;
        for (auto at = err.find(c.line); at != std::string::npos; at = err.find(c.line, at + 1)) ++n;
        // Two hits: one traced by FindProcessPath and one by TerminateProcessesByName, since each
        // performs its own scan.
        EXPECT_EQ(n, 2u) << err;
    }
}

TEST_F(CompanionHandOverUnitTest, TerminationTracesEachProcessAndItsFailures) {
    // Pid 1 ends cleanly, pid 2 neither terminates nor exits, pid 3 has no path and no handle; the
    // call still reports true.
    processes.scans["Pavix.exe"].matches = {{1, "/p/Pavix.exe"}, {2, "/p/Pavix.exe"}, {3, std::nullopt}};
    control.handles[1] = HandleBehaviour{true, true};
    control.handles[2] = HandleBehaviour{false, false};  // 3 cannot be opened
    auto h = handOver();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(h.TerminateProcessesByName("Pavix.exe"));
    const std::string err = testing::internal::GetCapturedStderr();
    // The order matters: one "Terminating" line for each of pids 1 and 2, then the failure of pid
    // 2, then the handle failure of pid 3, which gets no "Terminating" line.
    const std::regex expected(R"(\d{5}\.\d{3}: Terminating Pavix.exe...\n)"
                              R"(\d{5}\.\d{3}: Terminating Pavix.exe...\n)"
                              R"(\d{5}\.\d{3}: Failed to terminate process Pavix.exe...\n)"
                              R"(\d{5}\.\d{3}: Failed to get process handle!\n)");
    EXPECT_TRUE(std::regex_match(err, expected)) << err;
}

TEST_F(CompanionHandOverUnitTest, LockdownEventThatCannotBeCreatedStopsTheShutdown) {
    processes.scans["sendra_agent.exe"].matches = {{7, "/s/sendra_agent.exe"}};
    // This handle would terminate but never exit; that never matters here, because no
    // "Terminating" line is expected.
    control.handles[7] = HandleBehaviour{true, false};
    events.canCreate = false;
    auto h = handOver();
    testing::internal::CaptureStderr();
    h.ShutDownSendra();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(": CreateEvent failed for Global\\Lockdown_SENDRA_201708\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("SENDRA shut down"), std::string::npos);
    EXPECT_EQ(err.find("Terminating"), std::string::npos);
    // The agent was found before the event failed, so it still counts as running and a later
    // restart would start it again.
    EXPECT_TRUE(h.sendraWasRunning());
}

struct LaunchCase {
    LaunchResult result;
    const char* traced;  // nullptr: nothing traced
};

// Each refusal or failure leaves exactly its own reason in the trace, and a successful start
// leaves nothing.
TEST_F(CompanionHandOverUnitTest, RefusedOrFailedLaunchesAreTraced) {
    const LaunchCase cases[] = {
        {LaunchResult::Started, nullptr},
        {LaunchResult::NotExecutableFile, "Not starting /p/Pavix.exe: not an absolute path to an executable file\n"},
        {LaunchResult::ThroughSymlink, "Not starting /p/Pavix.exe: the path goes through a symbolic link\n"},
        {LaunchResult::NotOwned,
         "Not starting /p/Pavix.exe: not a file of the desktop user or root, or writable by everyone\n"},
        {LaunchResult::NoDesktopUser, "Not starting /p/Pavix.exe: running elevated and the desktop user is unknown\n"},
        {LaunchResult::Failed, "Failed to start /p/Pavix.exe\n"},
    };
    for (const auto& c : cases) {
        // The fixture's launcher persists across cases, so the result is set before building each
        // hand-over.
        launcher.result = c.result;
        auto h = handOver();
        testing::internal::CaptureStderr();
        h.LaunchAsDesktopUser("/p/Pavix.exe");
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.traced == nullptr) {
            EXPECT_TRUE(err.empty()) << err;
        } else {
            EXPECT_NE(err.find(c.traced), std::string::npos) << err;
        }
    }
}

TEST_F(CompanionHandOverUnitTest, FailureCountdownRestartsRecordedPavixAndMissingKeyRestartsNothing) {
    auto h = handOver();
    h.setPavixWasRunning();
    // Nothing has been recorded yet, so there is no path to start even though the program was
    // marked as running.
    h.RestartCompanionSoftware();  // no key yet
    EXPECT_TRUE(launcher.launched.empty());

    settings.create(kKeyPath)->writeString("PavixPath", "/opt/Pavix/Pavix.exe");
    // The second call reads the newly written path; exactly one launch shows the first call left
    // nothing pending.
    h.RestartCompanionSoftware();
    EXPECT_EQ(launcher.launched, std::vector<std::string>{"/opt/Pavix/Pavix.exe"});
}

TEST_F(CompanionHandOverUnitTest, WithoutDesktopUserNothingIsLookedForEndedRecordedOrStarted) {
    processes.scans["Pavix.exe"].matches = {{5, "/p/Pavix.exe"}};
    processes.scans["sendra_agent.exe"].matches = {{7, "/s/sendra_agent.exe"}};
    control.handles[5] = HandleBehaviour{};
    control.handles[7] = HandleBehaviour{};
    events.pavixExists = true;
    // Left by an earlier run; still not started.
    settings.create(kKeyPath)->writeString("PavixPath", "/p/Pavix.exe");

    // Every fake is set up to succeed and a path is already stored, so each counter left at zero
    // below proves the call was skipped and not merely unsuccessful.
    auto h = handOver(CompanionHandOver::Reach::Nobody);
    testing::internal::CaptureStderr();
    h.ShutDownPavix();
    h.ShutDownSendra();
    h.WriteHandOverRecord();
    h.setPavixWasRunning();
    h.RestartCompanionSoftware();
    ProcessId pid = 0;
    EXPECT_TRUE(h.FindProcessPath("Pavix.exe", pid).empty());
    EXPECT_FALSE(h.TerminateProcessesByName("Pavix.exe"));
    h.LaunchAsDesktopUser("/p/Pavix.exe");
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(processes.finds, 0);
    EXPECT_EQ(control.opens, 0);
    EXPECT_EQ(events.calls, 0);
    EXPECT_TRUE(launcher.launched.empty());
    // The key exists from the write above, so open succeeds; the missing ProfileId shows
    // WriteHandOverRecord wrote nothing.
    EXPECT_FALSE(settings.open(kKeyPath)->readDword("ProfileId"));
    // One notice for all seven calls, matched against the whole capture, so no call adds a line of
    // its own.
    EXPECT_TRUE(std::regex_match(
        err, std::regex(R"(\d{5}\.\d{3}: Running with administrator rights and the desktop user is unknown: )"
                        R"(leaving the companion software alone\n)")))
        << err;
}

struct RecordCase {
    LaunchResult check;
    bool recorded;
    const char* traced;  // nullptr: nothing traced
};

// check decides whether the agent's path is written: NotExecutableFile is still recorded and
// reported only when a start is tried, while ownership and symlink refusals leave the value out
// and say so once.
TEST_F(CompanionHandOverUnitTest, OnlyPathsTheDesktopUserMayStartAreRecorded) {
    const RecordCase cases[] = {
        {LaunchResult::Started, true, nullptr},
        // Reported when it is started, as before.
        {LaunchResult::NotExecutableFile, true, nullptr},
        {LaunchResult::NotOwned, false,
         "Not recording /s/sendra_agent.exe: not a file of the desktop user or root, or writable by everyone\n"},
        {LaunchResult::ThroughSymlink, false,
         "Not recording /s/sendra_agent.exe: the path goes through a symbolic link\n"},
    };
    processes.scans["sendra_agent.exe"].matches = {{7, "/s/sendra_agent.exe"}};
    control.handles[7] = HandleBehaviour{true, true};
    for (const auto& c : cases) {
        // A new folder and store per case, so a path recorded by an earlier case cannot make a
        // later one pass.
        devio::test::TempFolder store;
        devio::platform::SettingsStore fresh{store / "config"};
        launcher.checks["/s/sendra_agent.exe"] = c.check;
        // Built directly rather than through handOver() because it must write into this case's
        // store; no reach is passed.
        CompanionHandOver h({processes, control, events, launcher, fresh, [](auto) {}}, kKeyPath,
                            CompanionHandOver::Timings{0ms, 0ms, 0ms});
        // Shut down before the capture begins, so err holds only what WriteHandOverRecord traces.
        h.ShutDownSendra();
        testing::internal::CaptureStderr();
        h.WriteHandOverRecord();
        const std::string err = testing::internal::GetCapturedStderr();
        const auto key = fresh.open(kKeyPath);
        ASSERT_TRUE(key);
        // ProfileId is written as 0 in every case, so the key is created whether or not the path
        // is kept.
        EXPECT_EQ(key->readDword("ProfileId"), 0u);
        EXPECT_EQ(key->readString("SendraAgentPath").has_value(), c.recorded) << static_cast<int>(c.check);
        if (c.traced == nullptr) {
            EXPECT_TRUE(err.empty()) << err;
        } else {
            EXPECT_EQ(occurrences(err, c.traced), 1u) << err;
        }
    }
}

TEST_F(CompanionHandOverUnitTest, EventsHeldByAnotherUserAreRefused) {
    processes.scans["Pavix.exe"].matches = {{5, "/p/Pavix.exe"}};
    processes.scans["sendra_agent.exe"].matches = {{7, "/s/sendra_agent.exe"}};
    control.handles[5] = HandleBehaviour{true, true};
    // The agent would terminate but not exit; with the lockdown event refused it must not be
    // reached at all.
    control.handles[7] = HandleBehaviour{true, false};
    events.pavixExists = true;
    events.otherOwner = true;
    auto h = handOver();
    testing::internal::CaptureStderr();
    h.ShutDownPavix();
    h.ShutDownSendra();
    const std::string err = testing::internal::GetCapturedStderr();

    // Not asked through someone else's event, so not ended either.
    EXPECT_FALSE(h.pavixWasRunning());
    EXPECT_EQ(occurrences(err, ": Not using Global\\Pavix_1.00_GlobalShutdown: it belongs to another user\n"), 1u)
        << err;
    EXPECT_EQ(occurrences(err, "Setting Shutdown Event"), 0u) << err;
    // The agent is left as it is, said in one line, and not started a second time afterwards.
    EXPECT_EQ(occurrences(err, ": Not using Global\\Lockdown_SENDRA_201708: it belongs to another user\n"), 1u)
        << err;
    // A refusal is traced as belonging to another user, not as a failed create.
    EXPECT_EQ(occurrences(err, "CreateEvent failed"), 0u) << err;
    EXPECT_EQ(occurrences(err, "SENDRA shut down"), 0u) << err;
    EXPECT_EQ(occurrences(err, "Terminating"), 0u) << err;
    // Unlike the failed create above, a foreign owner leaves the agent counted as not running, so
    // nothing is started for it later.
    EXPECT_FALSE(h.sendraWasRunning());
    h.WriteHandOverRecord();
    h.RestartCompanionSoftware();
    // The message after << is built only when the check fails, which is when launched is
    // non-empty, so front() has an element.
    EXPECT_TRUE(launcher.launched.empty()) << launcher.launched.front();
}

TEST_F(CompanionHandOverUnitTest, PathWithNonUtf8BytesSurvivesRecordAndRelaunch) {
    // The path is treated as bytes; the record and the relaunch must hand back the same bytes
    // unchanged.
    const std::string odd = "/opt/caf\xE9/sendra_agent.exe";  // Latin-1 byte in a folder name
    processes.scans["sendra_agent.exe"].matches = {{7, odd}};
    control.handles[7] = HandleBehaviour{true, true};
    auto h = handOver();
    h.ShutDownSendra();
    h.WriteHandOverRecord();
    h.RestartCompanionSoftware();
    EXPECT_EQ(launcher.launched, std::vector<std::string>{odd});
}

}  // namespace
