#pragma once
// How a recorded companion program may be started on a host where the
// updater can run with administrator rights: never with them. Not elevated,
// it is started directly, as ourselves. Elevated, only through the desktop's
// own shell, so that it runs as the user at the desktop; with no desktop
// shell to ask, not at all. Either way the file must belong to the user it
// will run as or to the administrators: a program another user could have
// put there is not started on this user's behalf.

#include "app/platform/IProgramLauncher.h"

namespace r88app::platform {

// Who owns a program file, seen from the user it would run as.
enum class FileOwner { DesktopUser, Administrators, OtherUser, Unknown };

enum class LaunchRoute { Direct, DesktopShell, None };

struct LaunchFacts {
    bool elevated = false;
    bool desktopShell = false;  // the desktop's shell answers, and whose it is is known
    FileOwner owner = FileOwner::Unknown;
};

struct LaunchDecision {
    LaunchRoute route = LaunchRoute::None;
    LaunchResult result = LaunchResult::Failed;  // Started when route is not None
};

class LaunchPolicy {
public:
    static LaunchDecision decide(const LaunchFacts& facts);
};

}  // namespace r88app::platform
