// The updater's Windows services against the running system: the process
// list, opening a process, named events and the launcher's checks.

#include <gtest/gtest.h>

#include "app/platform/windows/WindowsNamedEvents.h"
#include "app/platform/windows/WindowsProcessControl.h"
#include "app/platform/windows/WindowsProcessList.h"
#include "app/platform/windows/WindowsProgramLauncher.h"
#include "devio/platform/WideText.h"

#include <windows.h>

#include <filesystem>
#include <random>

#include "tests/support/TempFolder.h"

namespace r88app::platform {
namespace {

// This returns the path of the running test executable; if the call fails, the zeroed buffer gives
// an empty path.
std::filesystem::path ownImage() {
    wchar_t path[MAX_PATH * 4] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return path;
}

TEST(WindowsProcessList, FindsThisProcessByItsNameInAnyCase) {
    std::string name = devio::platform::WideText::toUtf8(ownImage().filename().wstring());
    // The name is upper-cased byte by byte, touching only ASCII letters, so the lookup passes only
    // if names match regardless of case.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const ProcessScan scan = WindowsProcessList().find(name);
    ASSERT_EQ(scan.status, ProcessScan::Status::Ok);
    bool found = false;
    // Other processes may run the same image, so every match is walked and only the one with this
    // pid is checked.
    for (const ProcessMatch& match : scan.matches) {
        if (match.pid != static_cast<ProcessId>(::GetCurrentProcessId())) continue;
        found = true;
        ASSERT_TRUE(match.imagePath.has_value());
        // Only the file names are compared, not the whole paths.
        EXPECT_EQ(std::filesystem::path(devio::platform::WideText::fromUtf8(*match.imagePath)).filename(),
                  ownImage().filename());
    }
    EXPECT_TRUE(found);
    // A name no process has gives no matches; its status is not checked.
    EXPECT_TRUE(WindowsProcessList().find("no-such-program-r88.exe").matches.empty());
}

TEST(WindowsProcessControl, NeverOpensItselfOrTheSystem) {
    WindowsProcessControl control;
    // The process's own pid, pid 0 and pid 4 (the idle and System processes) all give no handle.
    EXPECT_EQ(control.open(static_cast<ProcessId>(::GetCurrentProcessId())), nullptr);
    EXPECT_EQ(control.open(0), nullptr);
    EXPECT_EQ(control.open(4), nullptr);
}

TEST(WindowsNamedEvents, ACreatedEventIsFoundAndSetByName) {
    // The random suffix in the session-local namespace keeps this event apart from concurrent
    // runs.
    std::random_device random;
    const std::string name = "Local\\r88-test-event-" + std::to_string(random());
    WindowsNamedEvents events;
    EXPECT_EQ(events.open(name).event, nullptr);
    const NamedEventLookup created = events.create(name);
    ASSERT_NE(created.event, nullptr);
    // This separate handle, with only SYNCHRONIZE rights, watches the event's state without going
    // through the class.
    HANDLE watcher = ::OpenEventW(SYNCHRONIZE, FALSE, devio::platform::WideText::fromUtf8(name).c_str());
    ASSERT_NE(watcher, nullptr);
    // A zero timeout only polls: a freshly created event is not yet signaled.
    EXPECT_EQ(::WaitForSingleObject(watcher, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    const NamedEventLookup opened = events.open(name);
    ASSERT_NE(opened.event, nullptr);
    // An event that this process created reports no other owner.
    EXPECT_FALSE(opened.otherOwner);
    EXPECT_TRUE(opened.event->set());
    EXPECT_EQ(::WaitForSingleObject(watcher, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    ::CloseHandle(watcher);
    EXPECT_EQ(events.open("").event, nullptr);
}

TEST(WindowsProgramLauncher, ChecksTheRecordedPathBeforeStartingIt) {
    devio::test::TempFolder folder;
    // A folder named like an executable must still be refused.
    std::filesystem::create_directory(folder / "tool.exe");
    { std::ofstream(folder / "notes.txt") << "x"; }
    const auto utf8 = [](const std::filesystem::path& p) { return devio::platform::WideText::toUtf8(p.wstring()); };
    const struct {
        std::string path;
        LaunchResult expected;
    } cases[] = {
        {utf8(ownImage()), LaunchResult::Started},
        {"relative\\program.exe", LaunchResult::NotExecutableFile},
        {"", LaunchResult::NotExecutableFile},
        {utf8(folder / "missing.exe"), LaunchResult::NotExecutableFile},
        {utf8(folder / "tool.exe"), LaunchResult::NotExecutableFile},  // a folder
        {utf8(folder / "notes.txt"), LaunchResult::NotExecutableFile},
    };
    // Taken as not elevated: the path checks come first either way.
    WindowsProgramLauncher::Host host = WindowsProgramLauncher::machineHost();
    host.elevated = [] { return false; };
    WindowsProgramLauncher launcher(host);
    // Only check is called, so not even the first case starts the test image.
    for (const auto& c : cases) EXPECT_EQ(launcher.check(c.path), c.expected) << c.path;
}

}  // namespace
}  // namespace r88app::platform
