#include "app/platform/ProcessOwner.h"

#include <fstream>
#include <sstream>
#include <string>

namespace r88app::platform {

bool processRunsAs(const std::filesystem::path& procEntry, uid_t user) {
    std::ifstream status(procEntry / "status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) != 0) continue;
        std::istringstream ids(line.substr(4));
        unsigned long real = 0;
        unsigned long effective = 0;
        unsigned long saved = 0;
        if (!(ids >> real >> effective >> saved)) return false;
        return real == user && effective == user && saved == user;
    }
    // Gone, or no status to read: not a process we may touch.
    return false;
}

}  // namespace r88app::platform
