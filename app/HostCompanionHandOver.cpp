/*
 * Wires CompanionHandOver to this host's platform services and picks, per desktop identity, where
 * the hand-over record is kept and whom it may reach.
 */
#include "app/HostCompanionHandOver.h"

#include "app/ProductConstants.h"

namespace r88app {

// platform_ is declared before handOver_, so it is built first; only then can handOver_ take its
// services.
HostCompanionHandOver::HostCompanionHandOver(devio::platform::SettingsStore& settings, platform::DesktopIdentity identity)
    : platform_(identity),
      handOver_(CompanionHandOver::Services{platform_.processes(), platform_.control(), platform_.events(),
                                            platform_.launcher(), settings, &platform::HostCompanionPlatform::pause},
                recordKeyPath(identity), CompanionHandOver::Timings{},
                identity.mode == platform::DesktopIdentity::Mode::Unknown ? CompanionHandOver::Reach::Nobody
                                                                : CompanionHandOver::Reach::DesktopUser) {}

std::string HostCompanionHandOver::recordKeyPath(const platform::DesktopIdentity& identity) {
    if (identity.mode != platform::DesktopIdentity::Mode::Switch) return kSettingsKeyPath;
    // Only Switch mode gets its own key: uid 1000 gives kSettingsKeyPath followed by
    // "\DesktopUser-1000".
    return kSettingsKeyPath + "\\DesktopUser-" + std::to_string(identity.uid);
}

}  // namespace r88app
