#include "app/platform/HostCompanionHandOver.h"

#include "app/ProductConstants.h"

namespace r88app::platform {

HostCompanionHandOver::HostCompanionHandOver(devio::platform::SettingsStore& settings)
    : handOver_(CompanionHandOver::Services{platform_.processes(), platform_.control(), platform_.events(),
                                            platform_.launcher(), settings, &HostCompanionPlatform::pause},
                kSettingsKeyPath) {}

}  // namespace r88app::platform
