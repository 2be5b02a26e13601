// Which way a recorded companion program is started, or why not: elevated
// or not, whether a desktop shell answers, and who owns the file.
#include "app/platform/LaunchPolicy.h"

#include <gtest/gtest.h>

namespace r88app::platform {
namespace {

struct Case {
    bool elevated;
    bool desktopShell;
    FileOwner owner;
    LaunchRoute route;
    LaunchResult result;
};

TEST(LaunchPolicy, RouteFollowsElevationShellAndOwner) {
    using O = FileOwner;
    using R = LaunchRoute;
    using L = LaunchResult;
    const Case cases[] = {
        // Not elevated: directly, as ourselves, when the file is ours or the administrators'.
        {false, false, O::DesktopUser, R::Direct, L::Started},
        {false, true, O::DesktopUser, R::Direct, L::Started},
        {false, false, O::Administrators, R::Direct, L::Started},
        {false, false, O::OtherUser, R::None, L::NotOwned},
        {false, false, O::Unknown, R::None, L::NotOwned},
        // Elevated: only through the desktop's shell, never with our token.
        {true, true, O::DesktopUser, R::DesktopShell, L::Started},
        {true, true, O::Administrators, R::DesktopShell, L::Started},
        {true, true, O::OtherUser, R::None, L::NotOwned},
        {true, true, O::Unknown, R::None, L::NotOwned},
        {true, false, O::DesktopUser, R::None, L::NoDesktopUser},
        {true, false, O::Administrators, R::None, L::NoDesktopUser},
    };
    for (const Case& c : cases) {
        const LaunchDecision decision = LaunchPolicy::decide({c.elevated, c.desktopShell, c.owner});
        EXPECT_EQ(decision.route, c.route) << c.elevated << c.desktopShell << static_cast<int>(c.owner);
        EXPECT_EQ(decision.result, c.result) << c.elevated << c.desktopShell << static_cast<int>(c.owner);
    }
}

}  // namespace
}  // namespace r88app::platform
