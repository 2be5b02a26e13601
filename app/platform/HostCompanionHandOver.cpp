/*
 * Wires CompanionHandOver to this host's process list, process control, events and launcher, all
 * built for the desktop identity. An Unknown identity passes Reach::Nobody instead of DesktopUser.
 */
#include "app/platform/HostCompanionHandOver.h"

#include "app/ProductConstants.h"

namespace r88app::platform {

HostCompanionHandOver::HostCompanionHandOver(devio::platform::SettingsStore& settings, DesktopIdentity identity)
    : platform_(identity),
      handOver_(CompanionHandOver::Services{platform_.processes(), platform_.control(), platform_.events(),
                                            platform_.launcher(), settings, &HostCompanionPlatform::pause},
                recordKeyPath(identity), CompanionHandOver::Timings{},
                identity.mode == DesktopIdentity::Mode::Unknown ? CompanionHandOver::Reach::Nobody
                                                                : CompanionHandOver::Reach::DesktopUser) {}

// A switched uid 1000 gets kSettingsKeyPath + "\DesktopUser-1000", a record of its own; Self and
// Unknown share the plain key.
std::string HostCompanionHandOver::recordKeyPath(const DesktopIdentity& identity) {
    if (identity.mode != DesktopIdentity::Mode::Switch) return kSettingsKeyPath;
    return kSettingsKeyPath + "\\DesktopUser-" + std::to_string(identity.uid);
}

}  // namespace r88app::platform
