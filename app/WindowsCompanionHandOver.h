/*
 * Runs the shared CompanionHandOver logic over this host's process list, process control, named
 * events and program launcher, which it owns. Each ICompanionHandOver call is forwarded unchanged
 * to the one handOver_ object.
 */
#pragma once
// The companion hand-over over this host's processes, events and launcher.

#include "app/CompanionHandOver.h"
#include "app/ICompanionHandOver.h"
#include "app/platform/windows/WindowsNamedEvents.h"
#include "app/platform/windows/WindowsProcessControl.h"
#include "app/platform/windows/WindowsProcessList.h"
#include "app/platform/windows/WindowsProgramLauncher.h"

namespace devio::platform {
class SettingsStore;
}

namespace r88app {

class WindowsCompanionHandOver : public ICompanionHandOver {
public:
    explicit WindowsCompanionHandOver(devio::platform::SettingsStore& settings);

    void ShutDownPavix() override { handOver_.ShutDownPavix(); }
    void ShutDownSendra() override { handOver_.ShutDownSendra(); }
    void WriteHandOverRecord() override { handOver_.WriteHandOverRecord(); }
    void RestartCompanionSoftware() override { handOver_.RestartCompanionSoftware(); }
    void setPavixWasRunning() override { handOver_.setPavixWasRunning(); }

private:
    platform::WindowsProcessList processes_;
    platform::WindowsProcessControl control_;
    platform::WindowsNamedEvents events_;
    platform::WindowsProgramLauncher launcher_;
    // Declared after the four services because members are built in declaration order: they exist
    // before the constructor passes them to handOver_, and they are destroyed after it.
    CompanionHandOver handOver_;
};

}  // namespace r88app
