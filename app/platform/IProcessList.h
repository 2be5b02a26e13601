#pragma once
// The host's process list, searched by executable file name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace r88app::platform {

using ProcessId = int;

struct ProcessMatch {
    ProcessId pid = 0;
    // Full path of the executable; nullopt when we may not inspect the process.
    std::optional<std::string> imagePath;
};

struct ProcessScan {
    enum class Status { Ok, NoSnapshot, NoProcesses };
    Status status = Status::Ok;
    std::vector<ProcessMatch> matches;  // in the order the host lists them
};

class IProcessList {
public:
    virtual ~IProcessList() = default;
    // Processes whose executable file name equals exeName, ignoring ASCII case.
    virtual ProcessScan find(std::string_view exeName) = 0;
};

}  // namespace r88app::platform
