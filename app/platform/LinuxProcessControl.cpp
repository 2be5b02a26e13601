#include "app/platform/LinuxProcessControl.h"

#include "app/platform/LinuxProcessHandle.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace r88app::platform {

LinuxProcessControl::LinuxProcessControl(std::chrono::milliseconds terminateGrace)
    : terminateGrace_(terminateGrace) {}

std::unique_ptr<IProcessHandle> LinuxProcessControl::open(ProcessId pid) {
    if (pid <= 0) return nullptr;
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    if (fd < 0) return nullptr;
    return std::make_unique<LinuxProcessHandle>(static_cast<int>(fd), terminateGrace_);
}

}  // namespace r88app::platform
