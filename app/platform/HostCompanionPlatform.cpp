#include "app/platform/HostCompanionPlatform.h"

#include <thread>

namespace r88app::platform {

HostCompanionPlatform::HostCompanionPlatform(DesktopIdentity identity)
    : processes_("/proc", processOwner(identity)),
      control_(std::chrono::milliseconds(1000)),
      events_({}, sharing(identity)),
      launcher_(identity) {}

void HostCompanionPlatform::pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::optional<uid_t> HostCompanionPlatform::processOwner(const DesktopIdentity& identity) {
    // Elevated, only the desktop user's own companion processes are handled:
    // a path taken from someone else's process is never started for the user.
    if (identity.mode == DesktopIdentity::Mode::Switch) return identity.uid;
    return std::nullopt;
}

std::optional<PosixNamedEvents::Sharing> HostCompanionPlatform::sharing(const DesktopIdentity& identity) {
    if (identity.mode != DesktopIdentity::Mode::Switch) return std::nullopt;
    return PosixNamedEvents::Sharing{identity.uid, identity.gid};
}

}  // namespace r88app::platform
