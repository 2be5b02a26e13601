#include "app/platform/HostCompanionPlatform.h"

#include <thread>
#include <unistd.h>

namespace r88app::platform {

HostCompanionPlatform::HostCompanionPlatform(DesktopIdentity identity)
    : processes_(handOverUser(identity).uid),
      control_(handOverUser(identity).uid, std::chrono::milliseconds(1000)),
      events_(handOverUser(identity)),
      launcher_(identity) {}

void HostCompanionPlatform::pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

PosixNamedEvents::User HostCompanionPlatform::handOverUser(const DesktopIdentity& identity) {
    // Elevated, only the desktop user's own companion software is handled: a
    // path taken from someone else's process is never started for the user.
    if (identity.mode == DesktopIdentity::Mode::Switch) return {identity.uid, identity.gid};
    return {::geteuid(), ::getegid()};
}

}  // namespace r88app::platform
