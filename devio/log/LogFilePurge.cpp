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
    return name.size() >= prefix.size() + suffix.size() && name.substr(0, prefix.size()) == prefix &&
           name.substr(name.size() - suffix.size()) == suffix;
}

void LogFilePurge::run(const std::string& folder, const std::string& procname,
                       const std::string& nameSpace, const Log& log) {
    using Platform = platform::XLogPlatformSpecific;
    auto files = Platform::listRegularFiles(folder);
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&](const Platform::FileInfo& file) {
                                   return !matches(file.name, procname, nameSpace);
                               }),
                files.end());
    if (files.empty()) return;
    std::int64_t reference = files.front().lastWriteNs;
    for (const auto& file : files) reference = std::max(reference, file.lastWriteNs);

    constexpr std::int64_t kDayNs = 86400LL * 1000000000LL;
    char line[600];
    for (const auto& file : files) {
        const long long days = (reference - file.lastWriteNs) / kDayNs;
        const std::string path = folder + file.name;
        if (days < kKeepDays) {
            std::snprintf(line, sizeof line, "Keeping %d day old log file %s", static_cast<int>(days),
                          path.c_str());
            log(4, line);
            continue;
        }
        const int error = Platform::removeFile(path);
        if (error == 0) {
            std::snprintf(line, sizeof line, "Purging %d day old log file %s", static_cast<int>(days),
                          path.c_str());
            log(4, line);
        } else {
            std::snprintf(line, sizeof line, "DeleteFile failed on %s, err=%d", path.c_str(), error);
            log(1, line);
        }
    }
}

}  // namespace devio
