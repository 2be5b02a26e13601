/*
 * Starts a program as the user at the desktop, but only after two gates. checkPath refuses a
 * relative, non-.exe or missing path, and any reparse point along it. decide then asks Host
 * whether this process is elevated, which user's SID counts and who owns the file, and hands those
 * facts to LaunchPolicy. launch follows the chosen route through Host, while check runs the same
 * gates without starting anything.
 */
#include "app/platform/windows/WindowsProgramLauncher.h"

#include <windows.h>

#include <filesystem>
#include <utility>

#include "app/platform/windows/DesktopShell.h"
#include "app/platform/windows/WindowsFileOwner.h"
#include "devio/platform/WideText.h"
#include "devio/platform/windows/UniqueHandle.h"

namespace r88app::platform {

namespace {

// The extension is compared ignoring case: "app.EXE" passes, and a file with no extension gives an
// empty one and fails.
bool executableName(const std::filesystem::path& path) {
    const std::wstring extension = path.extension().wstring();
    return ::CompareStringOrdinal(extension.c_str(), -1, L".exe", -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

WindowsProgramLauncher::WindowsProgramLauncher() : WindowsProgramLauncher(machineHost()) {}

WindowsProgramLauncher::Host WindowsProgramLauncher::machineHost() {
    // The fields are filled by position, so this order must stay that of Host: elevated,
    // desktopUser, currentUser, owner, startDirectly, startThroughShell.
    return Host{&runningElevated,     &DesktopShell::userSid, &WindowsFileOwner::currentUser,
                &WindowsFileOwner::of, &createProcess,        &DesktopShell::execute};
}

WindowsProgramLauncher::WindowsProgramLauncher(Host host) : host_(std::move(host)) {}

bool WindowsProgramLauncher::runningElevated() {
    HANDLE raw = nullptr;
    // A token that cannot be opened or queried counts as not elevated.
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    const devio::platform::UniqueHandle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return ::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

// Asks this machine directly, not through a Host.
bool WindowsProgramLauncher::desktopUserReachable() {
    return !runningElevated() || DesktopShell::userSid().has_value();
}

LaunchResult WindowsProgramLauncher::checkPath(const std::string& path) {
    const std::filesystem::path program(devio::platform::WideText::fromUtf8(path));
    if (path.empty() || !program.is_absolute() || !executableName(program)) return LaunchResult::NotExecutableFile;
    // Every folder on the way and the file itself: a junction or a link
    // could lead anywhere after the check.
    std::filesystem::path walked = program.root_path();
    // For C:\Tools\app.exe this checks C:\Tools, then C:\Tools\app.exe. The drive root itself is
    // not checked, and a missing part refuses the path.
    for (const auto& part : program.relative_path()) {
        walked /= part;
        const DWORD attributes = ::GetFileAttributesW(walked.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return LaunchResult::NotExecutableFile;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return LaunchResult::ThroughSymlink;
    }
    // The loop ended on the full path, so these attributes are already known to be valid. A folder
    // named like an .exe is refused.
    const DWORD attributes = ::GetFileAttributesW(program.c_str());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return LaunchResult::NotExecutableFile;
    return LaunchResult::Started;
}

LaunchDecision WindowsProgramLauncher::decide(const std::wstring& program) const {
    LaunchFacts facts;
    facts.elevated = host_.elevated();
    std::optional<std::wstring> user;
    // When elevated, the user that matters is the one at the desktop shell; otherwise it is this
    // process's own user.
    if (facts.elevated) {
        user = host_.desktopUser();
        facts.desktopShell = user.has_value();
    } else {
        user = host_.currentUser();
    }
    // With no usable SID the owner is never asked, and facts.owner stays as LaunchFacts sets it.
    if (user && !user->empty()) facts.owner = host_.owner(program, *user);
    return LaunchPolicy::decide(facts);
}

LaunchResult WindowsProgramLauncher::check(const std::string& path) const {
    if (const LaunchResult refused = checkPath(path); refused != LaunchResult::Started) return refused;
    return decide(devio::platform::WideText::fromUtf8(path)).result;
}

LaunchResult WindowsProgramLauncher::launch(const std::string& path) {
    if (const LaunchResult refused = checkPath(path); refused != LaunchResult::Started) return refused;
    const std::wstring program = devio::platform::WideText::fromUtf8(path);
    const LaunchDecision decision = decide(program);
    switch (decision.route) {
        case LaunchRoute::Direct:
            return host_.startDirectly(program) ? LaunchResult::Started : LaunchResult::Failed;
        case LaunchRoute::DesktopShell:
            return host_.startThroughShell(program) ? LaunchResult::Started : LaunchResult::Failed;
        case LaunchRoute::None:
            break;
    }
    // With no route, the policy's refusal is returned as it stands.
    return decision.result;
}

bool WindowsProgramLauncher::createProcess(const std::wstring& program) {
    // The path is quoted so that one with spaces stays a single argument. CreateProcessW may write
    // into the command line, which is why the string is mutable.
    std::wstring commandLine = L"\"" + program + L"\"";
    // The program starts in its own folder.
    const std::wstring folder = std::filesystem::path(program).parent_path().wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION started{};
    // Not inheriting handles: the program must not hold the updater's files or devices.
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                          CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, folder.c_str(), &startup,
                          &started)) {
        return false;
    }
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    // Both handles were closed at once: nothing here waits for the program, which keeps running by
    // itself.
    return true;
}

}  // namespace r88app::platform
