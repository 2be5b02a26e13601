#include "app/platform/LaunchPolicy.h"

namespace r88app::platform {

LaunchDecision LaunchPolicy::decide(const LaunchFacts& facts) {
    // Elevated without a desktop shell: nobody to start it as, and never as us.
    if (facts.elevated && !facts.desktopShell) return {LaunchRoute::None, LaunchResult::NoDesktopUser};
    if (facts.owner != FileOwner::DesktopUser && facts.owner != FileOwner::Administrators) {
        return {LaunchRoute::None, LaunchResult::NotOwned};
    }
    return {facts.elevated ? LaunchRoute::DesktopShell : LaunchRoute::Direct, LaunchResult::Started};
}

}  // namespace r88app::platform
