#pragma once
// Deletes this program's log files that are a week or more older than its
// newest one, and then the oldest of the rest while together they take more
// than a size cap (the newest is always kept); other programs' files in the
// folder are left alone.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace devio {

class LogFilePurge {
public:
    static constexpr long long kKeepDays = 7;
    // An update writes several megabytes: a week of them stays well below this.
    static constexpr std::uint64_t kKeepBytes = 64ull << 20;

    // Receives each line at its level (tag "Untagged").
    using Log = std::function<void(unsigned level, const char* text)>;

    // folder ends with a slash.
    // listKept: also a line for each file kept (at start; a rotation says
    // only what it deleted, or a run that rotates often would log mostly that).
    static void run(const std::string& folder, const std::string& procname,
                    const std::string& nameSpace, const Log& log, std::uint64_t keepBytes = kKeepBytes,
                    bool listKept = true);

    // Whether name matches "xlog_*_<procname>_<nameSpace>.dblog".
    static bool matches(std::string_view name, std::string_view procname,
                        std::string_view nameSpace);
};

}  // namespace devio
