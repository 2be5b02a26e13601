// Who started programs run as, which files may be started, and the names of
// the semaphores that stand for named events. Rows that need another user
// use nobody (65534) and are skipped unless root.

#include "tests/support/TempFolder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/ForkedChild.h"
#include "app/platform/DesktopUser.h"
#include "app/platform/LinuxProgramLauncher.h"
#include "app/platform/PosixNamedEvents.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <map>
#include <thread>
#include <semaphore.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using namespace r88app::platform;
using Mode = DesktopIdentity::Mode;

// The fake companion binaries are built into this folder, which the build passes in as a macro.
const std::filesystem::path kFakeFolder = R88_FAKE_COMPANION_DIR;
constexpr uid_t kNobody = 65534;

// The uid field is checked only when the expected mode is not Unknown.
struct IdentityCase {
    const char* name;
    uid_t euid;
    std::map<std::string, std::string> env;
    Mode mode;
    uid_t uid;
};

// Only an effective uid of 0 looks at SUDO_UID or PKEXEC_UID; a sudo from root, an id that is not
// a plain number or is out of range, and a root group all give Unknown.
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
            // Every Switch identity must carry a non-zero group, so a started program never keeps
            // root's group.
            EXPECT_NE(identity.gid, 0u) << c.name;
        }
    }
}

// Characters outside the plain set become %XX escapes, one for each byte, so "/" and spaces cannot
// leave the name. An empty event has no name. The limit counts the 8 characters of "uid1000-" plus
// the event: 8 + 243 = 251 is accepted, while 244 makes 252 and gives nullopt.
TEST(PosixNamedEventsTest, EventNamesBecomeSafeDeterministicPerUserSemaphoreNames) {
    const struct {
        uid_t user;
        std::string event;
        std::optional<std::string> expected;
    } cases[] = {
        {1000, "Global\\Lockdown_SENDRA_201708", "/uid1000-Global%5CLockdown_SENDRA_201708"},
        {1000, "Global\\Pavix_1.00_GlobalShutdown", "/uid1000-Global%5CPavix_1.00_GlobalShutdown"},
        {0, "Global\\Pavix_1.00_GlobalShutdown", "/uid0-Global%5CPavix_1.00_GlobalShutdown"},
        {1000, "../x/y z", "/uid1000-..%2Fx%2Fy%20z"},
        {1000, "caf\u00e9", "/uid1000-caf%C3%A9"},
        {1000, "", std::nullopt},
        // "uid1000-" leaves 243 of the 251 characters a semaphore name may have.
        {1000, std::string(243, 'a'), "/uid1000-" + std::string(243, 'a')},
        {1000, std::string(244, 'a'), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PosixNamedEvents::semaphoreName(c.user, c.event), c.expected);
    }
}

TEST(PosixNamedEventsTest, CreatedEventIsSeenByOpenAndGoesWithItsCreator) {
    // The pid in the scope keeps runs that happen at the same time from sharing semaphore names.
    const std::string scope = "r88test-" + std::to_string(::getpid()) + "-";
    PosixNamedEvents events({::geteuid(), ::getegid()}, scope);
    // Before create, open must find nothing.
    EXPECT_EQ(events.open("Global\\Probe").event, nullptr);
    {
        const auto created = events.create("Global\\Probe");
        ASSERT_NE(created.event, nullptr);
        const auto opened = events.open("Global\\Probe");
        ASSERT_NE(opened.event, nullptr);
        EXPECT_TRUE(opened.event->set());
    }
    // Once the created handle goes out of scope the event is gone, so open fails again.
    EXPECT_EQ(events.open("Global\\Probe").event, nullptr);
}

TEST(PosixNamedEventsTest, SemaphoreLeftUnderTheNameByAnotherUserIsRefused) {
    // Changing to another user in the forked child needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const std::string scope = "r88test-" + std::to_string(::getpid()) + "-";
    const struct {
        const char* name;
        uid_t creator;    // who made the semaphore first
        uid_t eventUser;  // whose events we look for
        bool used;
    } cases[] = {
        {"another user's, under our name", kNobody, 0, false},
        {"the desktop user's own", kNobody, kNobody, true},
        {"root's, for the desktop user", 0, kNobody, true},
    };
    for (const auto& c : cases) {
        // The name is built for eventUser, which is the name that lookup will use, whoever made
        // the semaphore first.
        const std::string semName = *PosixNamedEvents::semaphoreName(c.eventUser, scope + "Global\\Probe");
        // Both open and create must refuse a semaphore made by a third user, not just one of them.
        for (const bool creating : {false, true}) {
            devio::test::ForkedChild creator([&] {
                // setgid comes first because after setuid to a non-root user the group can no
                // longer be changed.
                if (::setgid(c.creator) != 0 || ::setuid(c.creator) != 0) return 1;
                // Open to all, as a squatter would leave it.
                const mode_t old = ::umask(0);
                // O_EXCL makes the child fail, with code 2, if a semaphore is still left under the
                // name.
                sem_t* made = ::sem_open(semName.c_str(), O_CREAT | O_EXCL, 0666, 0);
                ::umask(old);
                return made == SEM_FAILED ? 2 : 0;
            });
            ASSERT_EQ(creator.wait(), 0) << c.name;
            PosixNamedEvents events({c.eventUser, c.eventUser}, scope);
            // otherOwner must be set exactly when the semaphore is refused, so callers can tell a
            // refusal from a missing event.
            const NamedEventLookup lookup = creating ? events.create("Global\\Probe") : events.open("Global\\Probe");
            EXPECT_EQ(lookup.event != nullptr, c.used) << c.name << (creating ? " (create)" : " (open)");
            // The unlink after each pass lets the next O_EXCL create succeed.
            EXPECT_EQ(lookup.otherOwner, !c.used) << c.name << (creating ? " (create)" : " (open)");
            ::sem_unlink(semName.c_str());
        }
    }
}

// Each test gets a fresh TempFolder; self() builds an identity for the current user, and
// elevatedFor builds a Switch identity whose gid and only group equal the uid.
class LauncherTest : public ::testing::Test {
protected:
    static DesktopIdentity self() {
        DesktopIdentity identity;
        identity.mode = Mode::Self;
        identity.uid = ::geteuid();
        identity.gid = ::getegid();
        return identity;
    }
    static DesktopIdentity elevatedFor(uid_t uid) {
        DesktopIdentity identity;
        identity.mode = Mode::Switch;
        identity.uid = uid;
        identity.gid = uid;
        identity.groups = {uid};
        return identity;
    }
    devio::test::TempFolder folder;
};

// Relative, empty, missing, non-program, directory and shell-like paths are all refused with
// NotExecutableFile.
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
    // A file "x" in the working directory would mean the path had been handed to a shell.
    EXPECT_FALSE(std::filesystem::exists("x"));
}

// Owner, mode and the way the file is reached are set for each row; a file writable by everyone or
// reached through any symlink is refused even when its owner is right.
TEST_F(LauncherTest, OnlyFilesOfTheDesktopUserOrRootReachedWithoutLinksAreStarted) {
    const uid_t us = ::geteuid();
    const struct {
        const char* name;
        uid_t owner;
        std::filesystem::perms mode;
        const char* reachedAs;  // the path handed to the launcher, under the test folder
        DesktopIdentity identity;
        LaunchResult expected;
    } cases[] = {
        {"our own", us, std::filesystem::perms(0755), "own/sendra.exe", self(), LaunchResult::Started},
        {"writable by everyone", us, std::filesystem::perms(0757), "own/sendra.exe", self(), LaunchResult::NotOwned},
        {"through a link to it", us, std::filesystem::perms(0755), "link.exe", self(), LaunchResult::ThroughSymlink},
        {"through a linked folder", us, std::filesystem::perms(0755), "linked/sendra.exe", self(),
         LaunchResult::ThroughSymlink},
        {"another user's", kNobody, std::filesystem::perms(0755), "own/sendra.exe", self(), LaunchResult::NotOwned},
        {"the desktop user's", kNobody, std::filesystem::perms(0755), "own/sendra.exe", elevatedFor(kNobody),
         LaunchResult::Started},
        {"root's, for the desktop user", 0, std::filesystem::perms(0755), "own/sendra.exe", elevatedFor(kNobody),
         LaunchResult::Started},
        {"not the desktop user's", kNobody - 1, std::filesystem::perms(0755), "own/sendra.exe",
         elevatedFor(kNobody), LaunchResult::NotOwned},
    };
    std::filesystem::create_directory(folder / "own");
    std::filesystem::create_directory_symlink(folder / "own", folder / "linked");
    std::filesystem::create_symlink(folder / "own" / "sendra.exe", folder / "link.exe");
    const auto program = folder / "own" / "sendra.exe";
    for (const auto& c : cases) {
        const bool needsRoot = c.owner != us || c.identity.mode == Mode::Switch;
        // Rows that chown to another user or use a Switch identity are skipped unless the test
        // runs as root.
        if (needsRoot && us != 0) continue;
        // The program is removed and copied again each row, so owner and mode from the previous
        // row do not carry over.
        std::filesystem::remove(program);
        std::filesystem::copy_file(kFakeFolder / "sendra.exe", program);
        // A gid of -1 leaves the file's group unchanged.
        ASSERT_EQ(::chown(program.c_str(), c.owner, static_cast<gid_t>(-1)), 0) << c.name;
        std::filesystem::permissions(program, c.mode);
        const std::string path = (folder / c.reachedAs).string();
        LinuxProgramLauncher launcher(c.identity);
        // check reports the decision without starting anything; refusals are also run through
        // launch to show that launching refuses the same way.
        EXPECT_EQ(launcher.check(path), c.expected) << c.name;
        // What would be started is not started here; a refusal must hold for
        // the launch itself too.
        if (c.expected != LaunchResult::Started) {
            EXPECT_EQ(launcher.launch(path), c.expected) << c.name;
        }
    }
}

TEST_F(LauncherTest, ElevatedWithoutKnownDesktopUserStartsNothing) {
    std::filesystem::copy_file(kFakeFolder / "sendra.exe", folder / "sendra.exe");
    // A default-constructed identity has no desktop user, so nothing may be started.
    LinuxProgramLauncher launcher(DesktopIdentity{});
    EXPECT_EQ(launcher.launch((folder / "sendra.exe").string()), LaunchResult::NoDesktopUser);
}

TEST_F(LauncherTest, StartedProgramGetsNoneOfOurStandardStreams) {
    std::filesystem::copy_file(kFakeFolder / "sendra.exe", folder / "sendra.exe");
    const auto markers = folder / "markers";
    std::filesystem::create_directory(markers);
    r88test::ChildProcess::setEnvironment("R88_FAKE_MARKER_DIR", markers.string());
    // The lifetime limits how long the fake can linger if the test fails before killing it.
    r88test::ChildProcess::setEnvironment("R88_FAKE_LIFETIME_MS", "30000");
    LinuxProgramLauncher launcher(self());
    ASSERT_EQ(launcher.launch((folder / "sendra.exe").string()), LaunchResult::Started);
    int pid = 0;
    unsigned uid = 0;
    std::string streams[3];
    // The marker is polled because the child writes it on its own schedule.
    ASSERT_TRUE(devio::test::eventually([&] {
        std::ifstream in(markers / "sendra.exe.started");
        return static_cast<bool>(in >> pid >> uid >> streams[0] >> streams[1] >> streams[2]);
    }));
    // The child is killed before the checks so a failed expectation does not leave it running.
    r88test::ChildProcess::killStarted(pid);
    // The fake records "closed" for a closed stream, so all three showing /dev/null means each was
    // open and pointed there.
    for (const std::string& stream : streams) EXPECT_EQ(stream, "/dev/null");
}

TEST_F(LauncherTest, ScriptIsStartedThroughItsInterpreter) {
    // A script is run from the checked file's descriptor, which its
    // interpreter must still be able to read.
    const auto script = folder / "companion.sh";
    const auto ran = folder / "ran";
    std::ofstream(script) << "#!/bin/sh\necho ran > '" << ran.string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms(0755));
    LinuxProgramLauncher launcher(self());
    ASSERT_EQ(launcher.launch(script.string()), LaunchResult::Started);
    // The script writes its file on its own schedule, so the content is polled.
    EXPECT_TRUE(devio::test::eventually([&] { return devio::test::readFile(ran) == "ran\n"; }));
}

TEST_F(LauncherTest, ElevatedLaunchRunsAsTheInvokingUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to change user";
    // The folder and the markers folder are opened to all, so the program started as uid 65534 can
    // reach the binary and write its marker.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    std::filesystem::copy_file(kFakeFolder / "sendra.exe", folder / "sendra.exe");
    const auto markers = folder / "markers";
    std::filesystem::create_directory(markers);
    std::filesystem::permissions(markers, std::filesystem::perms::all);
    r88test::ChildProcess::setEnvironment("R88_FAKE_MARKER_DIR", markers.string());
    r88test::ChildProcess::setEnvironment("R88_FAKE_LIFETIME_MS", "30000");
    const std::map<std::string, std::string> env{{"SUDO_UID", "65534"}, {"SUDO_GID", "65534"}};
    // The identity comes from DesktopUser::resolve with a sudo environment, not from elevatedFor,
    // so the whole path from environment to launch is covered.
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
    // The uid is the one the child itself recorded, so it shows who the program actually ran as.
    EXPECT_EQ(uid, 65534u);
}

}  // namespace
