/*
 * Keeps this program's log folder bounded. run lists the folder and keeps only names that matches
 * accepts, then sorts them newest first. It deletes those a whole kKeepDays or more older than the
 * newest file, then any further file that would push the running total of kept bytes past
 * keepBytes. Each deletion or failure goes to the caller's log through remove_logged.
 */
#include "devio/log/LogFilePurge.h"

#include "devio/platform/XLogPlatform.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace devio {

bool LogFilePurge::matches(std::string_view name, std::string_view procname,
                           std::string_view nameSpace) {
    constexpr std::string_view prefix = "xlog_";
    const std::string suffix = "_" + std::string(procname) + "_" + std::string(nameSpace) + ".dblog";
    // The length check keeps prefix and suffix from overlapping. With procname "app" and nameSpace
    // "devio", the suffix is "_app_devio.dblog".
    return name.size() >= prefix.size() + suffix.size() && name.substr(0, prefix.size()) == prefix &&
           name.substr(name.size() - suffix.size()) == suffix;
}

namespace {

void remove_logged(const std::string& path, const char* why, long long days, const LogFilePurge::Log& log) {
    char line[600];
    // removeFile returns 0 on success and an error code otherwise; deletions are logged at level
    // 4, failures at level 1.
    const int error = platform::XLogPlatformSpecific::removeFile(path);
    if (error == 0) {
        std::snprintf(line, sizeof line, "Purging %d day old log file %s%s", static_cast<int>(days), path.c_str(), why);
        log(4, line);
    } else {
        std::snprintf(line, sizeof line, "DeleteFile failed on %s, err=%d", path.c_str(), error);
        log(1, line);
    }
}

}  // namespace

void LogFilePurge::run(const std::string& folder, const std::string& procname,
                       const std::string& nameSpace, const Log& log, std::uint64_t keepBytes, bool listKept) {
    using Platform = platform::XLogPlatformSpecific;
    auto files = Platform::listRegularFiles(folder);
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&](const Platform::FileInfo& file) {
                                   return !matches(file.name, procname, nameSpace);
                               }),
                files.end());
    if (files.empty()) return;
    // Newest first: the size cap keeps the most recent files.
    std::sort(files.begin(), files.end(),
              [](const Platform::FileInfo& a, const Platform::FileInfo& b) { return a.lastWriteNs > b.lastWriteNs; });
    // Ages are measured from the newest file's last write, not from the current time, so a folder
    // left untouched for months loses nothing to the day rule.
    const std::int64_t reference = files.front().lastWriteNs;

    constexpr std::int64_t kDayNs = 86400LL * 1000000000LL;
    char line[600];
    std::uint64_t kept = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& file = files[i];
        // Whole days, truncated: 6.9 days gives 6 and keeps the file.
        const long long days = (reference - file.lastWriteNs) / kDayNs;
        // Plain concatenation, so folder must end with a separator.
        const std::string path = folder + file.name;
        if (days >= kKeepDays) {
            remove_logged(path, "", days, log);
            continue;
        }
        // The newest file (i == 0) is always kept. With a 64 MiB cap and files of 30, 30 and 10
        // MiB, the third is deleted (70 > 64); deleted files add nothing to kept.
        if (i > 0 && kept + file.bytes > keepBytes) {
            remove_logged(path, " (over the size cap)", days, log);
            continue;
        }
        kept += file.bytes;
        if (!listKept) continue;
        std::snprintf(line, sizeof line, "Keeping %d day old log file %s", static_cast<int>(days), path.c_str());
        log(4, line);
    }
}

}  // namespace devio
