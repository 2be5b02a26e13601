#pragma once
// A process opened through a pidfd, so that a reused process id can never
// redirect a signal or a wait to another process.

#include "app/platform/IProcessHandle.h"

namespace r88app::platform {

class LinuxProcessHandle : public IProcessHandle {
public:
    // Takes ownership of the pidfd. Termination asks politely (SIGTERM) and
    // forces (SIGKILL) when the process is still there after the grace period.
    LinuxProcessHandle(int pidfd, std::chrono::milliseconds terminateGrace);
    ~LinuxProcessHandle() override;
    LinuxProcessHandle(const LinuxProcessHandle&) = delete;
    LinuxProcessHandle& operator=(const LinuxProcessHandle&) = delete;

    bool terminate() override;
    bool waitForExit(std::chrono::milliseconds timeout) override;

private:
    bool sendSignal(int signal);

    int pidfd_;
    std::chrono::milliseconds terminateGrace_;
};

}  // namespace r88app::platform
