#pragma once
// What xLog takes from the host: process identity, thread ids, local time,
// the private log folder, the log file itself and the folder listing used to
// purge old logs. Everything here is a thin wrapper; the decisions live in
// devio/log.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace devio::platform {

class XLogPlatformSpecific {
public:
    struct FileInfo {
        std::string name;            // file name only
        std::int64_t lastWriteNs;    // modification time, ns since 1970
        std::uint64_t bytes = 0;     // size
    };

    // Full path of the running executable; empty when unknown.
    static std::string executablePath();
    static std::uint32_t processId();
    // Kernel id of the calling thread (what a debugger shows), not pthread_self().
    static std::uint32_t currentThreadId();
    // Process creation time in microseconds since 1970 (UTC); nullopt when unknown.
    static std::optional<std::int64_t> processStartTimeUs();
    // Thread-safe local time.
    static std::tm localTime(std::time_t seconds);

    // $TMPDIR when set and not empty, else /tmp; no trailing slash.
    static std::string temporaryFolder();
    // Creates <temporaryFolder>/<name> with mode 0700 when missing and returns it
    // with a trailing slash, only when it is a real directory (not a symlink)
    // owned by us and writable by nobody else; nullopt otherwise.
    static std::optional<std::string> privateFolder(const std::string& temporaryFolder,
                                                    const std::string& name);
    // Tells this user's folders apart from other users' in a shared folder ("-<uid>").
    static std::string userSuffix();
    // Opens for appending, never following a symlink, mode 0600, not inherited
    // by child processes; nullptr with errno set on failure.
    static std::FILE* openAppend(const std::string& path);
    // Regular files only (symlinks and folders are left out); never follows links.
    static std::vector<FileInfo> listRegularFiles(const std::string& folder);
    // 0 on success, else the errno value.
    static int removeFile(const std::string& path);
    // Lowest normal priority for the calling thread.
    static void lowerCurrentThreadPriority();
};

}  // namespace devio::platform
