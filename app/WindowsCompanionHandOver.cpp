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
                // An elevated updater cannot start programs as the desktop's user.
                platform::WindowsProgramLauncher::runningElevated() ? CompanionHandOver::Reach::Nobody
                                                          : CompanionHandOver::Reach::DesktopUser) {}

}  // namespace r88app
