#pragma once
// Opens a process by id with the rights to end it and wait for it.

#include "app/platform/IProcessControl.h"

namespace r88app::platform {

class WindowsProcessControl : public IProcessControl {
public:
    std::unique_ptr<IProcessHandle> open(ProcessId pid) override;
};

}  // namespace r88app::platform
