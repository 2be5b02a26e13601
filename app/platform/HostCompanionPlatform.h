#pragma once
// The host's processes, named events and launcher for the companion
// hand-over, set up for the user at the desktop.

#include "app/platform/DesktopUser.h"
#include "app/platform/LinuxProcessControl.h"
#include "app/platform/LinuxProcessList.h"
#include "app/platform/LinuxProgramLauncher.h"
#include "app/platform/PosixNamedEvents.h"

#include <chrono>

namespace r88app::platform {

class HostCompanionPlatform {
public:
    explicit HostCompanionPlatform(DesktopIdentity identity = DesktopUser::current());

    IProcessList& processes() { return processes_; }
    IProcessControl& control() { return control_; }
    INamedEvents& events() { return events_; }
    IProgramLauncher& launcher() { return launcher_; }
    static void pause(std::chrono::milliseconds duration);

    // Whose processes and events the hand-over deals with: the desktop user's
    // when elevated, otherwise our own.
    static PosixNamedEvents::User handOverUser(const DesktopIdentity& identity);

private:
    LinuxProcessList processes_;
    LinuxProcessControl control_;
    PosixNamedEvents events_;
    LinuxProgramLauncher launcher_;
};

}  // namespace r88app::platform
