/*
 * Wires the shared companion hand-over logic to this platform. It passes the Windows-side
 * processes, control, events and launcher members with the settings store. It also passes Sleep as
 * the pause, default timings, and a reach set by whether the updater runs elevated.
 */
#include "app/platform/windows/WindowsCompanionHandOver.h"

#include <windows.h>

#include "app/ProductConstants.h"

namespace r88app::platform {

namespace {

// Sleep takes milliseconds as a DWORD.
void pause(std::chrono::milliseconds duration) { ::Sleep(static_cast<DWORD>(duration.count())); }

}  // namespace

WindowsCompanionHandOver::WindowsCompanionHandOver(devio::platform::SettingsStore& settings)
    : handOver_(CompanionHandOver::Services{processes_, control_, events_, launcher_, settings, &pause},
                kSettingsKeyPath, CompanionHandOver::Timings{},
                // An elevated updater cannot start programs as the desktop's user.
                WindowsProgramLauncher::runningElevated() ? CompanionHandOver::Reach::Nobody
                                                          : CompanionHandOver::Reach::DesktopUser) {}

}  // namespace r88app::platform
