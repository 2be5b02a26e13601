#pragma once
// Opens processes as pidfds, only those running as one user.

#include "app/platform/IProcessControl.h"

#include <chrono>
#include <sys/types.h>

namespace r88app::platform {

class LinuxProcessControl : public IProcessControl {
public:
    explicit LinuxProcessControl(uid_t owner,
                                 std::chrono::milliseconds terminateGrace = std::chrono::milliseconds(1000));

    std::unique_ptr<IProcessHandle> open(ProcessId pid) override;

private:
    uid_t owner_;
    std::chrono::milliseconds terminateGrace_;
};

}  // namespace r88app::platform
