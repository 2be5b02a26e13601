#pragma once
// The process list read from /proc: the executable of each process is the
// target of /proc/<pid>/exe.

#include "app/platform/IProcessList.h"

#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace r88app::platform {

class LinuxProcessList : public IProcessList {
public:
    // Only processes running as owner are listed: another user's processes
    // are never ours to end or wait for, whatever their name.
    explicit LinuxProcessList(uid_t owner, std::filesystem::path procRoot = "/proc");

    ProcessScan find(std::string_view exeName) override;

private:
    std::optional<ProcessMatch> inspect(ProcessId pid, std::string_view exeName) const;
    std::string commandName(const std::filesystem::path& entry) const;

    std::filesystem::path procRoot_;
    uid_t owner_;
};

}  // namespace r88app::platform
