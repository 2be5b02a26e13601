/*
 * Supplies the Windows side of the logger's platform layer: process and thread identity, times
 * converted from FILETIME to the Unix epoch, and the per-user temporary folder with a private
 * subfolder in it. It also opens append-only log files, lists folders and deletes files. Paths
 * enter and leave as UTF-8 and are widened for each Win32 call.
 */
#include "devio/platform/XLogPlatform.h"

#include <windows.h>
// After windows.h:
#include <io.h>
#include <fcntl.h>

#include <cerrno>

#include "devio/platform/windows/UniqueHandle.h"
#include "devio/platform/WideText.h"

namespace devio::platform {

namespace {

// FILETIME counts 100 ns from 1601; the log counts from 1970.
constexpr std::int64_t kFileTimeTo1970 = 116444736000000000LL;

std::int64_t fileTimeNs(const FILETIME& time) {
    // The two 32-bit halves form one 64-bit count of 100 ns ticks; after the epoch shift,
    // multiplying by 100 gives nanoseconds since 1970.
    const std::int64_t ticks = (static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return (ticks - kFileTimeTo1970) * 100;
}

std::wstring wide(const std::string& text) { return WideText::fromUtf8(text); }

}  // namespace

std::string XLogPlatformSpecific::executablePath() {
    // 32768 wide characters fit the longest extended-length path. A result equal to the buffer
    // size means truncation, and then an empty path is returned.
    std::wstring buffer(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size()) return {};
    buffer.resize(n);
    return WideText::toUtf8(buffer);
}

std::uint32_t XLogPlatformSpecific::processId() { return ::GetCurrentProcessId(); }

std::uint32_t XLogPlatformSpecific::currentThreadId() { return ::GetCurrentThreadId(); }

std::optional<std::int64_t> XLogPlatformSpecific::processStartTimeUs() {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) return std::nullopt;
    // Nanoseconds divided by 1000 give microseconds.
    return fileTimeNs(created) / 1000;
}

std::tm XLogPlatformSpecific::localTime(std::time_t seconds) {
    std::tm result{};
    ::localtime_s(&result, &seconds);
    return result;
}

std::string XLogPlatformSpecific::temporaryFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    // The returned length excludes the NUL. A length above MAX_PATH means the buffer was too
    // small, and then the fixed fallback folder is used.
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    std::string folder = (n > 0 && n <= MAX_PATH) ? WideText::toUtf8(std::wstring_view(buffer, n)) : "C:\\Windows\\Temp";
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
}

std::optional<std::string> XLogPlatformSpecific::privateFolder(const std::string& temporaryFolder,
                                                               const std::string& name) {
    // The user's temporary folder is the user's alone already; the folder
    // only has to be a real one, not a junction someone planted.
    const std::string folder = temporaryFolder + "\\" + name;
    const std::wstring path = wide(folder);
    // An existing folder is accepted, but it still has to pass the attribute checks below.
    if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return std::nullopt;
    }
    return folder + "\\";
}

// The temporary folder is per user on Windows: no suffix needed.
std::string XLogPlatformSpecific::userSuffix() { return {}; }

std::FILE* XLogPlatformSpecific::openAppend(const std::string& path) {
    // OPEN_ALWAYS creates the file when absent, and FILE_APPEND_DATA alone makes every write land
    // at the end. FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of following it.
    HANDLE file = ::CreateFileW(wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Every open failure is reported as EACCES, whatever the Win32 reason.
        errno = EACCES;
        return nullptr;
    }
    // On success the descriptor owns the handle, so the handle is closed directly only when this
    // step fails. A failed fdopen closes the descriptor, which closes the handle with it.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = ::_fdopen(fd, "ab");
    if (stream == nullptr) ::_close(fd);
    return stream;
}

std::vector<XLogPlatformSpecific::FileInfo> XLogPlatformSpecific::listRegularFiles(const std::string& folder) {
    std::vector<FileInfo> files;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(wide(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return files;
    do {
        // Directories, including the . and .. entries, and reparse points are skipped.
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
        const std::uint64_t bytes = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        files.push_back({WideText::toUtf8(found.cFileName), fileTimeNs(found.ftLastWriteTime), bytes});
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return files;
}

int XLogPlatformSpecific::removeFile(const std::string& path) {
    if (::DeleteFileW(wide(path).c_str())) return 0;
    // A missing file maps to ENOENT; every other failure maps to EACCES.
    return ::GetLastError() == ERROR_FILE_NOT_FOUND ? ENOENT : EACCES;
}

void XLogPlatformSpecific::lowerCurrentThreadPriority() {
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_LOWEST);
}

}  // namespace devio::platform
