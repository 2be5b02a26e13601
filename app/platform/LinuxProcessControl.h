#pragma once
// Opens processes as pidfds.

#include "app/platform/IProcessControl.h"

#include <chrono>

namespace r88app::platform {

class LinuxProcessControl : public IProcessControl {
public:
    explicit LinuxProcessControl(std::chrono::milliseconds terminateGrace = std::chrono::milliseconds(1000));

    std::unique_ptr<IProcessHandle> open(ProcessId pid) override;

private:
    std::chrono::milliseconds terminateGrace_;
};

}  // namespace r88app::platform
