#include "app/platform/LinuxProcessControl.h"

#include "app/platform/LinuxProcessHandle.h"
#include "app/platform/ProcessOwner.h"

#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace r88app::platform {

LinuxProcessControl::LinuxProcessControl(uid_t owner, std::chrono::milliseconds terminateGrace)
    : owner_(owner), terminateGrace_(terminateGrace) {}

std::unique_ptr<IProcessHandle> LinuxProcessControl::open(ProcessId pid) {
    if (pid <= 0) return nullptr;
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    if (fd < 0) return nullptr;
    // Checked after the pidfd is held: a process id reused since the list was
    // read cannot slip another user's process in. Should the opened process
    // already be gone, a signal through its pidfd reaches nobody.
    if (!processRunsAs("/proc/" + std::to_string(pid), owner_)) {
        ::close(static_cast<int>(fd));
        return nullptr;
    }
    return std::make_unique<LinuxProcessHandle>(static_cast<int>(fd), terminateGrace_);
}

}  // namespace r88app::platform
