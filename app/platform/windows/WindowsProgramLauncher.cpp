#include "app/platform/windows/WindowsProgramLauncher.h"

#include <windows.h>

#include <filesystem>

#include "devio/platform/windows/UniqueHandle.h"
#include "devio/platform/WideText.h"

namespace r88app::platform {

namespace {

bool executableName(const std::filesystem::path& path) {
    const std::wstring extension = path.extension().wstring();
    return ::CompareStringOrdinal(extension.c_str(), -1, L".exe", -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

bool WindowsProgramLauncher::runningElevated() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    const devio::platform::UniqueHandle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return ::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

LaunchResult WindowsProgramLauncher::check(const std::string& path) const {
    const std::filesystem::path program(devio::platform::WideText::fromUtf8(path));
    if (path.empty() || !program.is_absolute() || !executableName(program)) return LaunchResult::NotExecutableFile;
    // Every folder on the way and the file itself: a junction or a link
    // could lead anywhere after the check.
    std::filesystem::path walked = program.root_path();
    for (const auto& part : program.relative_path()) {
        walked /= part;
        const DWORD attributes = ::GetFileAttributesW(walked.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return LaunchResult::NotExecutableFile;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return LaunchResult::ThroughSymlink;
    }
    const DWORD attributes = ::GetFileAttributesW(program.c_str());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return LaunchResult::NotExecutableFile;
    return LaunchResult::Started;
}

LaunchResult WindowsProgramLauncher::launch(const std::string& path) {
    if (const LaunchResult refused = check(path); refused != LaunchResult::Started) return refused;
    if (runningElevated()) return LaunchResult::NoDesktopUser;
    std::wstring commandLine = L"\"" + devio::platform::WideText::fromUtf8(path) + L"\"";
    const std::wstring program = devio::platform::WideText::fromUtf8(path);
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
        return LaunchResult::Failed;
    }
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return LaunchResult::Started;
}

}  // namespace r88app::platform
