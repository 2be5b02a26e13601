// The hand-over against real processes: fake companion programs started by
// this test, the /proc process list (restricted to this test's children),
// POSIX named events in a scope of this test, and real relaunches. Rows that
// need another user run a fake as nobody (65534) and are skipped unless root.

#include "app/AppTrace.h"
#include "app/CompanionHandOver.h"
#include "tests/support/TempFolder.h"
#include "devio/platform/WideText.h"
#include "tests/support/ChildProcess.h"
#include "app/HostCompanionHandOver.h"
#include "app/platform/HostCompanionPlatform.h"
#include "app/platform/LinuxProcessControl.h"
#include "app/platform/LinuxProcessList.h"
#include "app/platform/LinuxProgramLauncher.h"
#include "app/platform/PosixNamedEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using r88app::CompanionHandOver;
using r88app::platform::DesktopIdentity;
using r88app::platform::ProcessScan;
using r88test::ChildProcess;

// Folder of the prebuilt fake companion programs, given by the build as a macro. SetUp copies them
// out so each test runs its own copies.
const std::filesystem::path kFakeFolder = R88_FAKE_COMPANION_DIR;
// Settings key of the hand-over record. Tests read it back through the same SettingsStore the
// hand-over writes to.
const std::string kKeyPath = "Software\\Brisvale\\R88VANTA Firmware Update v7";
constexpr uid_t kNobody = 65534;

// Only the processes this test started are seen, whatever else runs here.
class OwnProcessList : public r88app::platform::IProcessList {
public:
    std::set<int> pids;
    // Runs the real /proc scan of LinuxProcessList, then drops each match whose pid start() did
    // not add, so stray processes with the same name never reach the hand-over.
    ProcessScan find(std::string_view exeName) override {
        ProcessScan scan = host_.find(exeName);
        std::erase_if(scan.matches, [this](const auto& m) { return !pids.count(m.pid); });
        return scan;
    }

private:
    // Scans as the test's effective user.
    r88app::platform::LinuxProcessList host_{::geteuid()};
};

// Polls every 2 ms until the condition holds and returns false once the deadline has passed
// without it. The condition is checked before the first sleep, so one that already holds returns
// at once.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Takes the leading integer of each line as a pid and skips lines without one. A missing marker
// file reads as empty and gives no pids.
std::vector<int> startedPids(const std::filesystem::path& marker) {
    std::istringstream lines(readFile(marker));
    std::vector<int> pids;
    // One line per start: pid, uid, then what its standard streams are.
    for (std::string line; std::getline(lines, line);) {
        int pid = 0;
        if (std::istringstream(line) >> pid) pids.push_back(pid);
    }
    return pids;
}

// The test's own user; the launcher uses it so relaunches run as that user.
DesktopIdentity selfIdentity() {
    DesktopIdentity identity;
    identity.mode = DesktopIdentity::Mode::Self;
    identity.uid = ::geteuid();
    identity.gid = ::getegid();
    return identity;
}

// An elevated run for the given desktop user (no account entry needed).
DesktopIdentity switchTo(uid_t uid) {
    // The gid and the single supplementary group reuse the uid, so switchTo(kNobody - 1) and
    // switchTo(kNobody) differ in every id.
    DesktopIdentity identity;
    identity.mode = DesktopIdentity::Mode::Switch;
    identity.uid = uid;
    identity.gid = uid;
    identity.groups = {uid};
    return identity;
}

class CompanionHandOverTest : public ::testing::Test {
protected:
    // The fakes are copied into install so recorded paths point inside this test's folder.
    // R88_FAKE_MARKER_DIR is set to relaunched for every child, including those the hand-over
    // starts, while start() overrides it with initial for the test's own children. A marker in
    // relaunched therefore means a relaunch.
    void SetUp() override {
        std::filesystem::create_directories(install);
        for (const char* name : {"Pavix.exe", "sendra_agent.exe", "sendra.exe"}) {
            std::filesystem::copy_file(kFakeFolder / name, install / name);
        }
        std::filesystem::create_directories(initial);
        std::filesystem::create_directories(relaunched);
        // The random scope keeps the fakes' named events private to this run.
        ChildProcess::setEnvironment("R88_FAKE_SCOPE", scope);
        ChildProcess::setEnvironment("R88_FAKE_MARKER_DIR", relaunched.string());
        ChildProcess::setEnvironment("R88_FAKE_LIFETIME_MS", "30000");
        // The hand-over's trace goes here, and trace() and count() read it back.
        ASSERT_TRUE(OpenAppLogFile(folder / "trace.log"));
    }

    void TearDown() override {
        // Relaunched programs are not ChildProcess objects, so their pids are read from the
        // markers and killed here.
        for (const auto& entry : std::filesystem::directory_iterator(relaunched)) {
            for (const int pid : startedPids(entry.path())) ChildProcess::killStarted(pid);
        }
        // Named semaphores outlive their processes, so both events are removed for both users that
        // may have created them.
        for (const uid_t user : {::geteuid(), kNobody}) {
            for (auto name : {CompanionHandOver::kPavixShutdownEvent, CompanionHandOver::kSendraLockdownEvent}) {
                ChildProcess::removeSemaphore(
                    *r88app::platform::PosixNamedEvents::semaphoreName(user, scope + std::string(name)));
            }
        }
    }

    // Lets nobody run the fakes and leave its markers.
    void openToNobody() {
        namespace fs = std::filesystem;
        // Others get only execute on the folders along the path, enough to reach the fakes. The
        // marker folders are opened fully so nobody can write markers there.
        fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::permissions(install, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::permissions(initial, fs::perms::all);
        fs::permissions(relaunched, fs::perms::all);
    }

    // Starts a fake and waits until it is ready (its event exists).
    ChildProcess& start(const std::filesystem::path& program, const std::string& mode = "cooperative",
                        std::optional<unsigned> runAs = std::nullopt) {
        // The per-child marker folder initial keeps this start apart from relaunches.
        const std::map<std::string, std::string> env{{"R88_FAKE_MODE", mode}, {"R88_FAKE_MARKER_DIR", initial.string()}};
        // The vector owns the child, and the returned reference stays valid as it grows because
        // only the unique_ptr moves.
        children.push_back(std::make_unique<ChildProcess>(program, env, runAs));
        ChildProcess& child = *children.back();
        EXPECT_TRUE(child.started());
        // Adds the pid to the list the hand-over is allowed to see.
        processes.pids.insert(child.pid());
        // Several starts of the same file name share one marker, so the wait looks for this
        // child's pid and not just any line.
        const auto marker = initial / (program.filename().string() + ".started");
        EXPECT_TRUE(waitFor([&] {
            const auto pids = startedPids(marker);
            return std::find(pids.begin(), pids.end(), child.pid()) != pids.end();
        }));
        return child;
    }

    CompanionHandOver handOver(CompanionHandOver::Timings timings) {
        // Builds a new hand-over on each call from the fixture's platform members and the record
        // key.
        return CompanionHandOver({processes, control, events, launcher, settings, pause}, kKeyPath, timings);
    }

    std::string trace() const {
        const std::string bytes = readFile(folder / "trace.log");
        std::wstring text;  // the file is UTF-16LE
        // Starts at byte 2, skipping the file's first unit, and joins each little-endian byte pair
        // into one wchar_t; a trailing odd byte is dropped.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                                static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
        return devio::platform::WideText::toUtf8(text);
    }

    std::size_t count(const std::string& line) const {
        const std::string all = trace();
        std::size_t n = 0;
        // Overlapping matches count, because each search resumes one past the last hit.
        for (auto at = all.find(line); at != std::string::npos; at = all.find(line, at + 1)) ++n;
        return n;
    }

    bool relaunchedAs(const std::string& name) const {
        // True once any pid appears in that program's marker under relaunched, waiting at most 10
        // s.
        return waitFor([&] { return !startedPids(relaunched / (name + ".started")).empty(); });
    }

    // Waits that end as soon as the awaited exit happens.
    static constexpr CompanionHandOver::Timings kPatient{0ms, 10000ms, 10000ms};
    // The agent is given a short wait when it is known to ignore the request.
    static constexpr CompanionHandOver::Timings kImpatient{0ms, 100ms, 10000ms};

    // Declared first so it is destroyed last, after the children, the settings store and the other
    // members that use its paths.
    devio::test::TempFolder folder;
    std::filesystem::path install = folder / "install";
    std::filesystem::path initial = folder / "initial";
    std::filesystem::path relaunched = folder / "relaunched";
    // Random prefix for event names, shared with the fakes through R88_FAKE_SCOPE.
    std::string scope = "r88test-" + std::to_string(std::random_device{}()) + "-";
    OwnProcessList processes;
    r88app::platform::LinuxProcessControl control{::geteuid(), 50ms};
    r88app::platform::PosixNamedEvents events{{::geteuid(), ::getegid()}, scope};
    r88app::platform::LinuxProgramLauncher launcher{selfIdentity()};
    devio::platform::SettingsStore settings{folder / "config"};
    // A no-op by default, so the hand-over's pause does not sleep. A test may replace it before
    // calling handOver.
    std::function<void(std::chrono::milliseconds)> pause = [](std::chrono::milliseconds) {};
    std::vector<std::unique_ptr<ChildProcess>> children;
};

// With no fakes started, every shut-down finds nothing. The not-running line appears once, the
// numeric fields are written as zero, no path is written and nothing is relaunched.
TEST_F(CompanionHandOverTest, NeitherRunningRecordsZerosOnlyAndRestartsNothing) {
    auto h = handOver(kPatient);
    h.ShutDownPavix();
    h.ShutDownSendra();
    h.WriteHandOverRecord();
    h.RestartCompanionSoftware();

    EXPECT_EQ(count(": SENDRA not running\r\n"), 1u);
    EXPECT_FALSE(h.pavixWasRunning());
    EXPECT_FALSE(h.sendraWasRunning());
    const auto key = settings.open(kKeyPath);
    ASSERT_TRUE(key);
    for (const char* name : {"ProfileId", "ResIndex", "ProfileLighting", "BatteryLighting", "DpiLighting"}) {
        EXPECT_EQ(key->readDword(name), 0u) << name;
    }
    for (const char* name : {"PavixPath", "SendraAgentPath", "SendraPath"}) {
        EXPECT_FALSE(key->readString(name)) << name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(relaunched));
}

TEST_F(CompanionHandOverTest, UserInterfaceWithoutAgentIsLeftAlone) {
    // Only the user interface runs. The hand-over looks for the agent, so it reports not running,
    // leaves the interface alone and records no path.
    ChildProcess& ui = start(install / "sendra.exe");
    auto h = handOver(kPatient);
    h.ShutDownSendra();
    h.WriteHandOverRecord();

    EXPECT_EQ(count(": SENDRA not running\r\n"), 1u);
    EXPECT_EQ(count("Terminating"), 0u);
    EXPECT_TRUE(ui.running());
    EXPECT_TRUE(h.sendraPath().empty());
    EXPECT_FALSE(settings.open(kKeyPath)->readString("SendraPath"));
}

TEST_F(CompanionHandOverTest, AgentEndingWithinWaitIsNotTerminatedAndBothAreRelaunched) {
    // Cooperative fakes leave on their event. The agent exits within the wait and is not
    // terminated, the interface keeps running, both paths are recorded and both are started again.
    ChildProcess& agent = start(install / "sendra_agent.exe");
    ChildProcess& ui = start(install / "sendra.exe");
    auto h = handOver(kPatient);
    h.ShutDownSendra();
    h.WriteHandOverRecord();

    EXPECT_EQ(count(": SENDRA running .. shutting down\r\n"), 1u);
    EXPECT_EQ(count(": SENDRA shut down\r\n"), 1u);
    EXPECT_EQ(count("did not shut down"), 0u);
    EXPECT_EQ(count("Terminating"), 0u);
    // A wait of 0 ms is enough, because the agent is already gone when ShutDownSendra returns.
    EXPECT_TRUE(agent.waitExited(0ms));
    EXPECT_TRUE(ui.running());
    const auto key = settings.open(kKeyPath);
    EXPECT_EQ(key->readString("SendraAgentPath"), (install / "sendra_agent.exe").string());
    EXPECT_EQ(key->readString("SendraPath"), (install / "sendra.exe").string());

    h.RestartCompanionSoftware();
    EXPECT_TRUE(relaunchedAs("sendra_agent.exe"));
    EXPECT_TRUE(relaunchedAs("sendra.exe"));
}

TEST_F(CompanionHandOverTest, AgentIgnoringLockdownIsTerminatedWithItsUserInterface) {
    // Stubborn fakes ignore the lockdown. After the 100 ms agent wait of kImpatient the hand-over
    // gives up and ends the interface before the agent.
    ChildProcess& agent = start(install / "sendra_agent.exe", "stubborn");
    ChildProcess& ui = start(install / "sendra.exe", "stubborn");
    auto h = handOver(kImpatient);
    h.ShutDownSendra();

    const std::string all = trace();
    const auto didNot = all.find(": SENDRA did not shut down .. terminating\r\n");
    const auto ui1 = all.find(": Terminating sendra.exe...\r\n");
    const auto agent1 = all.find(": Terminating sendra_agent.exe...\r\n");
    ASSERT_NE(didNot, std::string::npos) << all;
    ASSERT_NE(ui1, std::string::npos) << all;
    ASSERT_NE(agent1, std::string::npos) << all;
    // Trace positions prove the order: the give-up line, then the interface's termination, then
    // the agent's.
    EXPECT_LT(didNot, ui1);
    EXPECT_LT(ui1, agent1);
    EXPECT_TRUE(agent.waitExited(0ms));
    EXPECT_TRUE(ui.waitExited(0ms));
}

TEST_F(CompanionHandOverTest, TwoPavixOutlivingThePauseAreBothTerminatedFirstPathRecorded) {
    // Two stubborn copies at different paths outlive the pause. The event is set once, both are
    // terminated, and the record keeps the first match's path.
    std::filesystem::create_directories(install / "second");
    std::filesystem::copy_file(install / "Pavix.exe", install / "second" / "Pavix.exe");
    ChildProcess& first = start(install / "Pavix.exe", "stubborn");
    ChildProcess& second = start(install / "second" / "Pavix.exe", "stubborn");
    // A lowercase name with an uppercase extension still finds both copies, so the name match
    // ignores case.
    const ProcessScan before = processes.find("pavix.EXE");
    ASSERT_EQ(before.matches.size(), 2u);

    auto h = handOver(kPatient);
    h.ShutDownPavix();
    h.WriteHandOverRecord();

    EXPECT_TRUE(h.pavixWasRunning());
    EXPECT_EQ(count(": Setting Shutdown Event...\r\n"), 1u);
    EXPECT_EQ(count(": Terminating Pavix.exe...\r\n"), 2u);
    EXPECT_TRUE(first.waitExited(0ms));
    EXPECT_TRUE(second.waitExited(0ms));
    // The path recorded is that of the first match in the scan taken before the hand-over.
    EXPECT_EQ(settings.open(kKeyPath)->readString("PavixPath"), before.matches.front().imagePath);
}

TEST_F(CompanionHandOverTest, PavixLeavingOnItsEventIsRestartedFromItsPath) {
    ChildProcess& pavix = start(install / "Pavix.exe");
    bool exitedDuringPause = false;
    // The pause is where a cooperative process gets to leave. Waiting for its exit here proves it
    // left on the event, before any termination.
    pause = [&](std::chrono::milliseconds) { exitedDuringPause = pavix.waitExited(10s); };
    auto h = handOver(kPatient);
    h.ShutDownPavix();
    h.ShutDownSendra();
    h.WriteHandOverRecord();

    EXPECT_TRUE(exitedDuringPause);
    EXPECT_EQ(count("Terminating"), 0u);
    h.RestartCompanionSoftware();
    EXPECT_TRUE(relaunchedAs("Pavix.exe"));
}

TEST_F(CompanionHandOverTest, EarlierValueSurvivesRunWithoutThatSoftware) {
    {
        ChildProcess& agent = start(install / "sendra_agent.exe");
        auto first = handOver(kPatient);
        first.ShutDownPavix();
        first.ShutDownSendra();
        first.WriteHandOverRecord();
        // The first run's agent must be gone before the second run scans.
        ASSERT_TRUE(agent.waitExited(10s));
    }
    auto second = handOver(kPatient);
    second.ShutDownPavix();
    second.ShutDownSendra();
    second.WriteHandOverRecord();
    EXPECT_EQ(settings.open(kKeyPath)->readString("SendraAgentPath"), (install / "sendra_agent.exe").string());

    // Not running this time, so not restarted either.
    second.RestartCompanionSoftware();
    EXPECT_TRUE(std::filesystem::is_empty(relaunched));
}

TEST_F(CompanionHandOverTest, HostListsAndOpensOnlyTheHandOverUsersProcesses) {
    // Runs a stubborn fake as nobody and checks, for each identity, whether the host platform
    // lists and opens it. Only the switch to nobody itself does, not the test's own user and not
    // another desktop user.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    openToNobody();
    const ChildProcess& foreign = start(install / "Pavix.exe", "stubborn", kNobody);
    const struct {
        const char* name;
        DesktopIdentity identity;
        bool handled;
    } cases[] = {
        {"our own user", selfIdentity(), false},
        {"elevated for another desktop user", switchTo(kNobody - 1), false},
        {"elevated for its user", switchTo(kNobody), true},
    };
    for (const auto& c : cases) {
        r88app::platform::HostCompanionPlatform host(c.identity);
        const ProcessScan scan = host.processes().find("Pavix.exe");
        const bool listed = std::any_of(scan.matches.begin(), scan.matches.end(),
                                        [&](const auto& m) { return m.pid == foreign.pid(); });
        EXPECT_EQ(listed, c.handled) << c.name;
        EXPECT_EQ(host.control().open(foreign.pid()) != nullptr, c.handled) << c.name;
    }
    // Listing and opening the process end nothing.
    EXPECT_TRUE(foreign.running());
}

TEST_F(CompanionHandOverTest, AnotherUsersCompanionIsNeitherEndedNorWaitedFor) {
    // For each companion, a fake run as nobody and one of the test's own run side by side. Exactly
    // one termination line is added, and only the test's own process exits.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    openToNobody();
    const struct {
        const char* program;
        void (CompanionHandOver::*shutDown)();
    } cases[] = {
        {"Pavix.exe", &CompanionHandOver::ShutDownPavix},
        {"sendra_agent.exe", &CompanionHandOver::ShutDownSendra},
    };
    for (const auto& c : cases) {
        const ChildProcess& foreign = start(install / c.program, "stubborn", kNobody);
        const ChildProcess& own = start(install / c.program, "stubborn");
        // Both are in the list this test allows; the host's own filter must
        // keep the foreign one out.
        const std::string terminating = std::string(": Terminating ") + c.program + "...\r\n";
        // The trace spans all rows, so new lines are counted against the value before this row.
        const std::size_t before = count(terminating);
        auto h = handOver(kImpatient);
        (h.*c.shutDown)();
        EXPECT_EQ(count(terminating) - before, 1u) << c.program << "\n" << trace();
        EXPECT_TRUE(own.waitExited(0ms)) << c.program;
        EXPECT_TRUE(foreign.running()) << c.program;
    }
}

TEST_F(CompanionHandOverTest, ExecutableOfAnotherUserIsNotRecorded) {
    // The file belongs to nobody but runs as root. Its process is still asked to go and its path
    // is known to the hand-over, but the path is kept out of the record, with a trace line saying
    // so.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    std::filesystem::create_directories(install / "theirs");
    const auto theirs = install / "theirs" / "sendra_agent.exe";
    std::filesystem::copy_file(install / "sendra_agent.exe", theirs);
    ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
    ChildProcess& agent = start(theirs);
    auto h = handOver(kPatient);
    h.ShutDownSendra();
    h.WriteHandOverRecord();

    // Our own process, so it is still asked to go.
    EXPECT_TRUE(agent.waitExited(10s));
    EXPECT_EQ(h.sendraAgentPath(), theirs.string());
    EXPECT_EQ(count(": Not recording " + theirs.string() +
                    ": not a file of the desktop user or root, or writable by everyone\r\n"),
              1u)
        << trace();
    EXPECT_FALSE(settings.open(kKeyPath)->readString("SendraAgentPath"));
}

TEST_F(CompanionHandOverTest, ElevatedRunStartsOnlyWhatWasRecordedForItsDesktopUser) {
    // Each row writes a record into a fresh store and checks whether an elevated restart starts
    // the recorded program. Only a record under the desktop user's own key path starts it, and
    // then it runs as nobody.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a program as another user";
    openToNobody();
    const std::string pavix = (install / "Pavix.exe").string();
    const struct {
        const char* name;
        DesktopIdentity identity;
        std::string recordedIn;
        bool started;
    } cases[] = {
        // What a plain root run recorded, from whoever's process it was.
        {"root's record, elevated for nobody", switchTo(kNobody), kKeyPath, false},
        {"root's record, desktop user unknown", DesktopIdentity{}, kKeyPath, false},
        {"another desktop user's record", switchTo(kNobody),
         r88app::HostCompanionHandOver::recordKeyPath(switchTo(kNobody - 1)), false},
        {"its own record", switchTo(kNobody), r88app::HostCompanionHandOver::recordKeyPath(switchTo(kNobody)),
         true},
    };
    for (const auto& c : cases) {
        // A fresh store for each row, so no record carries over.
        devio::test::TempFolder store;
        devio::platform::SettingsStore rootStore{store / "config"};
        rootStore.create(c.recordedIn)->writeString("PavixPath", pavix);
        r88app::HostCompanionHandOver h(rootStore, c.identity);
        // The failure countdown starts the recorded older software.
        h.setPavixWasRunning();
        h.RestartCompanionSoftware();
        if (c.started) {
            ASSERT_TRUE(relaunchedAs("Pavix.exe")) << c.name;
            std::ifstream marker(relaunched / "Pavix.exe.started");
            int pid = 0;
            unsigned uid = 0;
            // The marker line begins with the pid and then the uid.
            ASSERT_TRUE(marker >> pid >> uid) << c.name;
            EXPECT_EQ(uid, kNobody) << c.name;
            // Nothing from the rows before turned up late.
            EXPECT_EQ(startedPids(relaunched / "Pavix.exe.started").size(), 1u) << c.name;
        } else {
            // Nothing may start from a record that is not the desktop user's own.
            EXPECT_TRUE(std::filesystem::is_empty(relaunched)) << c.name;
        }
    }
}

}  // namespace
