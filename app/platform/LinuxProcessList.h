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
    // owner: when set, processes of other users are not listed at all.
    explicit LinuxProcessList(std::filesystem::path procRoot = "/proc", std::optional<uid_t> owner = std::nullopt);

    ProcessScan find(std::string_view exeName) override;

private:
    std::optional<ProcessMatch> inspect(ProcessId pid, std::string_view exeName) const;
    bool ownedByOther(const std::filesystem::path& entry) const;
    std::string commandName(const std::filesystem::path& entry) const;

    std::filesystem::path procRoot_;
    std::optional<uid_t> owner_;
};

}  // namespace r88app::platform
