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

const std::string kKeyPath = "Software\\Brisvale\\R88VANTA Firmware Update v7";

struct FakeProcesses : IProcessList {
    std::map<std::string, ProcessScan> scans;
    ProcessScan::Status status = ProcessScan::Status::Ok;
    ProcessScan find(std::string_view exeName) override {
        ProcessScan scan = scans[std::string(exeName)];
        scan.status = status;
        return scan;
    }
};

struct HandleBehaviour {
    bool terminates = true;
    bool exits = true;
};

struct FakeHandle : IProcessHandle {
    explicit FakeHandle(HandleBehaviour b) : behaviour(b) {}
    HandleBehaviour behaviour;
    bool terminate() override { return behaviour.terminates; }
    bool waitForExit(std::chrono::milliseconds) override { return behaviour.exits; }
};

struct FakeControl : IProcessControl {
    std::map<ProcessId, HandleBehaviour> handles;  // missing pid: cannot be opened
    std::unique_ptr<IProcessHandle> open(ProcessId pid) override {
        const auto it = handles.find(pid);
        if (it == handles.end()) return nullptr;
        return std::make_unique<FakeHandle>(it->second);
    }
};

struct FakeEvent : INamedEvent {
    bool set() override { return true; }
};

struct FakeEvents : INamedEvents {
    bool pavixExists = false;
    bool canCreate = true;
    std::unique_ptr<INamedEvent> open(std::wstring_view) override {
        return pavixExists ? std::make_unique<FakeEvent>() : nullptr;
    }
    std::unique_ptr<INamedEvent> create(std::wstring_view) override {
        return canCreate ? std::make_unique<FakeEvent>() : nullptr;
    }
};

struct FakeLauncher : IProgramLauncher {
    LaunchResult result = LaunchResult::Started;
    std::vector<std::string> launched;
    LaunchResult launch(const std::string& path) override {
        launched.push_back(path);
        return result;
    }
};

class CompanionHandOverUnitTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(OpenAppLogFile(folder / "trace.log")); }

    CompanionHandOver handOver() {
        return CompanionHandOver({processes, control, events, launcher, settings, [](auto) {}}, kKeyPath,
                                 CompanionHandOver::Timings{0ms, 0ms, 0ms});
    }

    devio::test::TempFolder folder;
    FakeProcesses processes;
    FakeControl control;
    FakeEvents events;
    FakeLauncher launcher;
    devio::platform::SettingsStore settings{folder / "config"};
};

TEST_F(CompanionHandOverUnitTest, FindProcessPathSkipsUninspectableAndTakesFirstPath) {
    processes.scans["sendra_agent.exe"].matches = {{10, std::nullopt}, {11, "/opt/a/sendra_agent.exe"},
                                                   {12, "/opt/b/sendra_agent.exe"}};
    auto h = handOver();
    testing::internal::CaptureStderr();
    ProcessId pid = 0;
    const std::wstring path = h.FindProcessPath(L"sendra_agent.exe", pid);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(path, L"/opt/a/sendra_agent.exe");
    EXPECT_EQ(pid, 11);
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
        processes.scans["Pavix.exe"].matches = {{5, "/x/Pavix.exe"}};
        auto h = handOver();
        testing::internal::CaptureStderr();
        ProcessId pid = 0;
        EXPECT_TRUE(h.FindProcessPath(L"Pavix.exe", pid).empty());
        EXPECT_FALSE(h.TerminateProcessesByName(L"Pavix.exe"));
        const std::string err = testing::internal::GetCapturedStderr();
        std::size_t n = 0;
        for (auto at = err.find(c.line); at != std::string::npos; at = err.find(c.line, at + 1)) ++n;
        EXPECT_EQ(n, 2u) << err;
    }
}

TEST_F(CompanionHandOverUnitTest, TerminationTracesEachProcessAndItsFailures) {
    processes.scans["Pavix.exe"].matches = {{1, "/p/Pavix.exe"}, {2, "/p/Pavix.exe"}, {3, std::nullopt}};
    control.handles[1] = HandleBehaviour{true, true};
    control.handles[2] = HandleBehaviour{false, false};  // 3 cannot be opened
    auto h = handOver();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(h.TerminateProcessesByName(L"Pavix.exe"));
    const std::string err = testing::internal::GetCapturedStderr();
    const std::regex expected(R"(\d{5}\.\d{3}: Terminating Pavix.exe...\n)"
                              R"(\d{5}\.\d{3}: Terminating Pavix.exe...\n)"
                              R"(\d{5}\.\d{3}: Failed to terminate process Pavix.exe...\n)"
                              R"(\d{5}\.\d{3}: Failed to get process handle!\n)");
    EXPECT_TRUE(std::regex_match(err, expected)) << err;
}

TEST_F(CompanionHandOverUnitTest, LockdownEventThatCannotBeCreatedStopsTheShutdown) {
    processes.scans["sendra_agent.exe"].matches = {{7, "/s/sendra_agent.exe"}};
    control.handles[7] = HandleBehaviour{true, false};
    events.canCreate = false;
    auto h = handOver();
    testing::internal::CaptureStderr();
    h.ShutDownSendra();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(": CreateEvent failed for Global\\Lockdown_SENDRA_201708\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("SENDRA shut down"), std::string::npos);
    EXPECT_EQ(err.find("Terminating"), std::string::npos);
    EXPECT_TRUE(h.sendraWasRunning());
}

struct LaunchCase {
    LaunchResult result;
    const char* traced;  // nullptr: nothing traced
};

TEST_F(CompanionHandOverUnitTest, RefusedOrFailedLaunchesAreTraced) {
    const LaunchCase cases[] = {
        {LaunchResult::Started, nullptr},
        {LaunchResult::NotExecutableFile, "Not starting /p/Pavix.exe: not an absolute path to an executable file\n"},
        {LaunchResult::NoDesktopUser, "Not starting /p/Pavix.exe: running elevated and the desktop user is unknown\n"},
        {LaunchResult::Failed, "Failed to start /p/Pavix.exe\n"},
    };
    for (const auto& c : cases) {
        launcher.result = c.result;
        auto h = handOver();
        testing::internal::CaptureStderr();
        h.LaunchAsDesktopUser(L"/p/Pavix.exe");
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
    h.RestartCompanionSoftware();  // no key yet
    EXPECT_TRUE(launcher.launched.empty());

    settings.create(kKeyPath)->writeString("PavixPath", "/opt/Pavix/Pavix.exe");
    h.RestartCompanionSoftware();
    EXPECT_EQ(launcher.launched, std::vector<std::string>{"/opt/Pavix/Pavix.exe"});
}

TEST_F(CompanionHandOverUnitTest, PathWithNonUtf8BytesSurvivesRecordAndRelaunch) {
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
