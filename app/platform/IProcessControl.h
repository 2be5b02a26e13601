#pragma once
// Opens processes by id for waiting and termination.

#include "app/platform/IProcessHandle.h"
#include "app/platform/IProcessList.h"

#include <memory>

namespace r88app::platform {

class IProcessControl {
public:
    virtual ~IProcessControl() = default;
    // Null when the process is gone or may not be opened.
    virtual std::unique_ptr<IProcessHandle> open(ProcessId pid) = 0;
};

}  // namespace r88app::platform
