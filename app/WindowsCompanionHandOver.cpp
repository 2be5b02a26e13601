#include "app/WindowsCompanionHandOver.h"

#include <thread>

#include "app/ProductConstants.h"

namespace r88app {

namespace {

void pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace

WindowsCompanionHandOver::WindowsCompanionHandOver(devio::platform::SettingsStore& settings)
    : handOver_(CompanionHandOver::Services{processes_, control_, events_, launcher_, settings, &pause},
                kSettingsKeyPath, CompanionHandOver::Timings{},
                // Elevated, the companion software is handed back through the
                // desktop's shell; with no shell to ask, it is left alone.
                platform::WindowsProgramLauncher::desktopUserReachable() ? CompanionHandOver::Reach::DesktopUser
                                                                         : CompanionHandOver::Reach::Nobody) {}

}  // namespace r88app
