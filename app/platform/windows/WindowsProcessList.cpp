/*
 * Lists the processes whose executable name matches, ignoring case, by walking one Toolhelp
 * snapshot. For each match it also tries to read the full image path, which stays absent when the
 * process cannot be opened for a query.
 */
#include "app/platform/windows/WindowsProcessList.h"

#include <windows.h>
// After windows.h:
#include <tlhelp32.h>

#include "devio/platform/windows/UniqueHandle.h"
#include "devio/platform/WideText.h"

namespace r88app::platform {

namespace {

std::optional<std::string> imagePath(DWORD pid) {
    devio::platform::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) return std::nullopt;
    wchar_t path[MAX_PATH * 4] = {};
    // The size goes in as the capacity in characters and comes back as the written length without
    // the terminator, so the view holds exactly the path.
    DWORD size = sizeof path / sizeof path[0];
    if (!::QueryFullProcessImageNameW(process.get(), 0, path, &size)) return std::nullopt;
    return devio::platform::WideText::toUtf8(std::wstring_view(path, size));
}

}  // namespace

ProcessScan WindowsProcessList::find(std::string_view exeName) {
    ProcessScan scan;
    devio::platform::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) {
        scan.status = ProcessScan::Status::NoSnapshot;
        return scan;
    }
    PROCESSENTRY32W entry{};
    // dwSize must be set before Process32FirstW, or the walk fails.
    entry.dwSize = sizeof entry;
    if (!::Process32FirstW(snapshot.get(), &entry)) {
        scan.status = ProcessScan::Status::NoProcesses;
        return scan;
    }
    const std::wstring wanted = devio::platform::WideText::fromUtf8(exeName);
    do {
        // Executable names compare as the file system does: ignoring case.
        if (::CompareStringOrdinal(entry.szExeFile, -1, wanted.c_str(), -1, TRUE) != CSTR_EQUAL) continue;
        // A match whose path cannot be read is still kept, with no path.
        scan.matches.push_back({static_cast<ProcessId>(entry.th32ProcessID), imagePath(entry.th32ProcessID)});
    } while (::Process32NextW(snapshot.get(), &entry));
    return scan;
}

}  // namespace r88app::platform
