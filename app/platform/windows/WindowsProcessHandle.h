#pragma once
// An opened process: TerminateProcess, and a wait on its handle.

#include "app/platform/IProcessHandle.h"
#include "devio/platform/windows/UniqueHandle.h"

namespace r88app::platform {

class WindowsProcessHandle : public IProcessHandle {
public:
    explicit WindowsProcessHandle(devio::platform::UniqueHandle process) : process_(std::move(process)) {}
    bool terminate() override;
    bool waitForExit(std::chrono::milliseconds timeout) override;

private:
    devio::platform::UniqueHandle process_;
};

}  // namespace r88app::platform
