// Who started programs run as, which files may be started, and the names of
// the semaphores that stand for named events.

#include "tests/support/TempFolder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "app/platform/DesktopUser.h"
#include "app/platform/LinuxProgramLauncher.h"
#include "app/platform/PosixNamedEvents.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using namespace r88app::platform;
using Mode = DesktopIdentity::Mode;

const std::filesystem::path kFakeFolder = R88_FAKE_COMPANION_DIR;

struct IdentityCase {
    const char* name;
    uid_t euid;
    std::map<std::string, std::string> env;
    Mode mode;
    uid_t uid;
};

TEST(DesktopUserTest, ElevatedRunsHandProgramsToTheInvokingUserOnly) {
    const IdentityCase cases[] = {
        {"not elevated", 1000, {{"SUDO_UID", "65534"}}, Mode::Self, 1000},
        {"root login", 0, {}, Mode::Unknown, 0},
        {"sudo", 0, {{"SUDO_UID", "65534"}, {"SUDO_GID", "65534"}}, Mode::Switch, 65534},
        {"pkexec", 0, {{"PKEXEC_UID", "65534"}}, Mode::Switch, 65534},
        {"sudo from root", 0, {{"SUDO_UID", "0"}, {"SUDO_GID", "0"}}, Mode::Unknown, 0},
        {"garbage id", 0, {{"SUDO_UID", "65534x"}}, Mode::Unknown, 0},
        {"negative id", 0, {{"SUDO_UID", "-1"}}, Mode::Unknown, 0},
        {"out of range id", 0, {{"SUDO_UID", "4294967295"}}, Mode::Unknown, 0},
        {"root group only", 0, {{"SUDO_UID", "65534"}, {"SUDO_GID", "0"}}, Mode::Unknown, 65534},
    };
    for (const auto& c : cases) {
        const auto lookup = [&c](const char* name) -> std::optional<std::string> {
            const auto it = c.env.find(name);
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        const DesktopIdentity identity = DesktopUser::resolve(c.euid, lookup);
        EXPECT_EQ(identity.mode, c.mode) << c.name;
        if (c.mode != Mode::Unknown) {
            EXPECT_EQ(identity.uid, c.uid) << c.name;
        }
        if (c.mode == Mode::Switch) {
            EXPECT_NE(identity.gid, 0u) << c.name;
        }
    }
}

TEST(PosixNamedEventsTest, EventNamesBecomeSafeDeterministicSemaphoreNames) {
    const std::pair<std::wstring, std::optional<std::string>> cases[] = {
        {L"Global\\Lockdown_SENDRA_201708", "/Global%5CLockdown_SENDRA_201708"},
        {L"Global\\Pavix_1.00_GlobalShutdown", "/Global%5CPavix_1.00_GlobalShutdown"},
        {L"../x/y z", "/..%2Fx%2Fy%20z"},
        {L"caf\u00e9", "/caf%C3%A9"},
        {L"", std::nullopt},
        {std::wstring(251, L'a'), "/" + std::string(251, 'a')},
        {std::wstring(252, L'a'), std::nullopt},
    };
    for (const auto& [event, expected] : cases) {
        EXPECT_EQ(PosixNamedEvents::semaphoreName(event), expected);
    }
}

TEST(PosixNamedEventsTest, CreatedEventIsSeenByOpenAndGoesWithItsCreator) {
    const std::wstring scope = L"r88test-" + std::to_wstring(::getpid()) + L"-";
    PosixNamedEvents events(scope);
    EXPECT_EQ(events.open(L"Global\\Probe"), nullptr);
    {
        const auto created = events.create(L"Global\\Probe");
        ASSERT_NE(created, nullptr);
        const auto opened = events.open(L"Global\\Probe");
        ASSERT_NE(opened, nullptr);
        EXPECT_TRUE(opened->set());
    }
    EXPECT_EQ(events.open(L"Global\\Probe"), nullptr);
}

class LauncherTest : public ::testing::Test {
protected:
    static DesktopIdentity self() {
        DesktopIdentity identity;
        identity.mode = Mode::Self;
        return identity;
    }
    devio::test::TempFolder folder;
};

TEST_F(LauncherTest, OnlyAbsolutePathsToExecutableFilesAreStarted) {
    std::ofstream(folder / "data.txt") << "not a program";
    std::filesystem::copy_file(kFakeFolder / "sendra.exe", folder / "sendra.exe");
    std::filesystem::create_directory(folder / "dir.exe");
    const std::pair<std::string, LaunchResult> cases[] = {
        {"sendra.exe", LaunchResult::NotExecutableFile},
        {"", LaunchResult::NotExecutableFile},
        {(folder / "missing.exe").string(), LaunchResult::NotExecutableFile},
        {(folder / "data.txt").string(), LaunchResult::NotExecutableFile},
        {(folder / "dir.exe").string(), LaunchResult::NotExecutableFile},
        {(folder / "sendra.exe; touch x").string(), LaunchResult::NotExecutableFile},
    };
    LinuxProgramLauncher launcher(self());
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(launcher.launch(path), expected) << path;
    }
    EXPECT_FALSE(std::filesystem::exists("x"));
}

TEST_F(LauncherTest, ElevatedWithoutKnownDesktopUserStartsNothing) {
    std::filesystem::copy_file(kFakeFolder / "sendra.exe", folder / "sendra.exe");
    LinuxProgramLauncher launcher(DesktopIdentity{});
    EXPECT_EQ(launcher.launch((folder / "sendra.exe").string()), LaunchResult::NoDesktopUser);
}

TEST_F(LauncherTest, StartedProgramGetsNoneOfOurStandardStreams) {
    std::filesystem::copy_file(kFakeFolder / "sendra.exe", folder / "sendra.exe");
    const auto markers = folder / "markers";
    std::filesystem::create_directory(markers);
    r88test::ChildProcess::setEnvironment("R88_FAKE_MARKER_DIR", markers.string());
    r88test::ChildProcess::setEnvironment("R88_FAKE_LIFETIME_MS", "30000");
    LinuxProgramLauncher launcher(self());
    ASSERT_EQ(launcher.launch((folder / "sendra.exe").string()), LaunchResult::Started);
    int pid = 0;
    unsigned uid = 0;
    std::string streams[3];
    ASSERT_TRUE(devio::test::eventually([&] {
        std::ifstream in(markers / "sendra.exe.started");
        return static_cast<bool>(in >> pid >> uid >> streams[0] >> streams[1] >> streams[2]);
    }));
    r88test::ChildProcess::killStarted(pid);
    for (const std::string& stream : streams) EXPECT_EQ(stream, "/dev/null");
}

TEST_F(LauncherTest, ElevatedLaunchRunsAsTheInvokingUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to change user";
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    std::filesystem::copy_file(kFakeFolder / "sendra.exe", folder / "sendra.exe");
    const auto markers = folder / "markers";
    std::filesystem::create_directory(markers);
    std::filesystem::permissions(markers, std::filesystem::perms::all);
    r88test::ChildProcess::setEnvironment("R88_FAKE_MARKER_DIR", markers.string());
    r88test::ChildProcess::setEnvironment("R88_FAKE_LIFETIME_MS", "30000");
    const std::map<std::string, std::string> env{{"SUDO_UID", "65534"}, {"SUDO_GID", "65534"}};
    const DesktopIdentity nobody = DesktopUser::resolve(0, [&env](const char* name) -> std::optional<std::string> {
        const auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    });
    ASSERT_EQ(nobody.mode, Mode::Switch);

    LinuxProgramLauncher launcher(nobody);
    ASSERT_EQ(launcher.launch((folder / "sendra.exe").string()), LaunchResult::Started);
    const auto marker = markers / "sendra.exe.started";
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    int pid = 0;
    unsigned uid = 0;
    const auto readMarker = [&] {
        std::ifstream in(marker);
        return static_cast<bool>(in >> pid >> uid);
    };
    while (!readMarker() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    ASSERT_GT(pid, 0);
    r88test::ChildProcess::killStarted(pid);
    EXPECT_EQ(uid, 65534u);
}

}  // namespace
