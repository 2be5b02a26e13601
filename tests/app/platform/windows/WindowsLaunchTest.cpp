// The Windows launcher's routes with every host answer, and a real start
// of a program when not elevated.
#include "app/platform/windows/WindowsProgramLauncher.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "devio/platform/WideText.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempFolder.h"

namespace r88app::platform {
namespace {

// Started by the launcher test: this program, with R88_LAUNCH_MARKER set,
// leaves that file behind and ends before any test runs.
const bool g_startedAsMarker = [] {
    // This runs during static initialization, before main and so before any test; an unset or
    // empty variable means an ordinary test run and leaves the flag false.
    const char* marker = std::getenv("R88_LAUNCH_MARKER");
    if (marker == nullptr || *marker == '\0') return false;
    // The ofstream is a temporary that flushes and closes at the end of this statement, so the
    // file is complete before _Exit, which runs no destructors or atexit handlers.
    std::ofstream(std::filesystem::path(devio::platform::WideText::fromUtf8(marker))) << "started";
    std::_Exit(0);
}();

// This returns the full path of this test executable, with a buffer four times MAX_PATH for long
// paths; if the call fails the zeroed buffer yields an empty path.
std::filesystem::path ownImage() {
    wchar_t path[MAX_PATH * 4] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return path;
}

// The launcher's methods take std::string paths here, so the wide path is converted to UTF-8.
std::string utf8(const std::filesystem::path& path) { return devio::platform::WideText::toUtf8(path.wstring()); }

// Host answers as a table row gives them, and which way a start went.
struct FakeHost {
    bool elevated = false;
    // Left empty, no desktop shell user is found; when set, it is that user's SID.
    std::optional<std::wstring> shellUser;
    FileOwner owner = FileOwner::DesktopUser;
    // This records each start route taken, in order, so a row can tell a direct start from one
    // through the shell and see that none happened.
    std::vector<std::string> starts;
    // This holds the user SID the launcher last asked about; it stays empty when no ownership
    // question was asked.
    std::wstring ownerAskedFor;

    // The callbacks capture this, so the FakeHost must outlive any launcher built from them; the
    // third always answers the SID ending 1001, which the rows expect as the user asked about when
    // not elevated.
    WindowsProgramLauncher::Host host() {
        return {[this] { return elevated; },
                [this] { return shellUser; },
                [] { return std::wstring(L"S-1-5-21-1-2-3-1001"); },
                [this](const std::wstring&, const std::wstring& user) {
                    // Only the user is kept; the file path argument is ignored.
                    ownerAskedFor = user;
                    return owner;
                },
                [this](const std::wstring&) {
                    starts.push_back("direct");
                    return true;
                },
                [this](const std::wstring&) {
                    starts.push_back("shell");
                    return true;
                }};
    }
};

TEST(WindowsLaunchRoutes, ElevatedStartsOnlyThroughTheDesktopShellAsItsUser) {
    const std::wstring desktopUser = L"S-1-5-21-1-2-3-1002";
    // When elevated, the owner is asked about the shell's user (1002), otherwise about the fake's
    // own SID (1001); with no shell user nothing is asked and nothing starts.
    const struct {
        const char* name;
        bool elevated;
        bool shell;
        FileOwner owner;
        LaunchResult result;
        std::vector<std::string> starts;
        std::wstring ownerAskedFor;
    } cases[] = {
        {"not elevated", false, false, FileOwner::DesktopUser, LaunchResult::Started, {"direct"}, L"S-1-5-21-1-2-3-1001"},
        {"not elevated, another user's file", false, true, FileOwner::OtherUser, LaunchResult::NotOwned, {},
         L"S-1-5-21-1-2-3-1001"},
        {"elevated with a shell", true, true, FileOwner::DesktopUser, LaunchResult::Started, {"shell"}, desktopUser},
        {"elevated, administrators' file", true, true, FileOwner::Administrators, LaunchResult::Started, {"shell"},
         desktopUser},
        {"elevated, another user's file", true, true, FileOwner::OtherUser, LaunchResult::NotOwned, {}, desktopUser},
        {"elevated without a shell", true, false, FileOwner::DesktopUser, LaunchResult::NoDesktopUser, {}, L""},
    };
    // The real image path lets the launcher's own path checks pass, so only the host answers
    // differ from row to row.
    const std::string program = utf8(ownImage());
    for (const auto& c : cases) {
        // A fresh fake for each row keeps starts and ownerAskedFor from carrying over to the next
        // row.
        FakeHost fake;
        fake.elevated = c.elevated;
        if (c.shell) fake.shellUser = desktopUser;
        fake.owner = c.owner;
        WindowsProgramLauncher launcher(fake.host());
        EXPECT_EQ(launcher.check(program), c.result) << c.name;
        EXPECT_TRUE(fake.starts.empty()) << c.name << ": check starts nothing";
        EXPECT_EQ(launcher.launch(program), c.result) << c.name;
        EXPECT_EQ(fake.starts, c.starts) << c.name;
        EXPECT_EQ(fake.ownerAskedFor, c.ownerAskedFor) << c.name;
    }
}

// A relative path is refused before any host question, even when elevated with a shell user
// available.
TEST(WindowsLaunchRoutes, ARefusedPathAsksTheHostNothing) {
    FakeHost fake;
    fake.elevated = true;
    fake.shellUser = L"S-1-5-21-1-2-3-1002";
    WindowsProgramLauncher launcher(fake.host());
    EXPECT_EQ(launcher.launch("relative\\program.exe"), LaunchResult::NotExecutableFile);
    EXPECT_TRUE(fake.starts.empty());
    EXPECT_TRUE(fake.ownerAskedFor.empty());
}

TEST(WindowsLaunchOnThisMachine, NotElevatedTheProgramRunsAsOurselves) {
    devio::test::TempFolder folder;
    const std::filesystem::path marker = folder / "started.txt";
    // This machine's answers, except that the updater is taken as not
    // elevated (a test runner may be) and no shell is asked.
    WindowsProgramLauncher::Host host = WindowsProgramLauncher::machineHost();
    // Forcing not elevated takes the direct route even under an elevated runner, and the shell
    // route can only report failure, so Started means a direct start.
    host.elevated = [] { return false; };
    host.startThroughShell = [](const std::wstring&) { return false; };
    // The started copy of this binary inherits this variable, and its static initializer then
    // writes the marker and exits.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"R88_LAUNCH_MARKER", marker.wstring().c_str()));
    WindowsProgramLauncher launcher(host);
    const LaunchResult result = launcher.launch(utf8(ownImage()));
    ::SetEnvironmentVariableW(L"R88_LAUNCH_MARKER", nullptr);
    ASSERT_EQ(result, LaunchResult::Started);
    // The child runs on its own, so the marker is polled for rather than looked for once.
    EXPECT_TRUE(devio::test::eventually([&] { return std::filesystem::exists(marker); }))
        << "the started program left no marker";
}

}  // namespace
}  // namespace r88app::platform
