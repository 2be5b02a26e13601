#pragma once
// Whose a process is, as /proc/<pid>/status tells it.

#include <filesystem>
#include <sys/types.h>

namespace r88app::platform {

// True when the real, effective and saved user ids of the process at
// procEntry ("/proc/<pid>") are all user. A process caught switching users
// (a set-user-id program) counts as someone else's.
bool processRunsAs(const std::filesystem::path& procEntry, uid_t user);

}  // namespace r88app::platform
