#pragma once
// The product's companion hand-over: CompanionHandOver over this host's
// process list, process control, named events and program launcher, for the
// user at the desktop.

#include <memory>
#include <string>

#include "app/CompanionHandOver.h"
#include "app/ICompanionHandOver.h"
#include "app/platform/DesktopUser.h"
#include "app/platform/HostCompanionPlatform.h"

namespace devio::platform {
class SettingsStore;
}

namespace r88app {

class HostCompanionHandOver : public ICompanionHandOver {
public:
    explicit HostCompanionHandOver(devio::platform::SettingsStore& settings,
                                   platform::DesktopIdentity identity = platform::DesktopUser::current());

    void ShutDownPavix() override { handOver_.ShutDownPavix(); }
    void ShutDownSendra() override { handOver_.ShutDownSendra(); }
    void WriteHandOverRecord() override { handOver_.WriteHandOverRecord(); }
    void RestartCompanionSoftware() override { handOver_.RestartCompanionSoftware(); }
    void setPavixWasRunning() override { handOver_.setPavixWasRunning(); }

    // Where the record is kept. Elevated runs share root's settings store, so
    // each desktop user gets a key of its own below the updater's key: what
    // one user's run recorded is never started for another.
    static std::string recordKeyPath(const platform::DesktopIdentity& identity);

private:
    platform::HostCompanionPlatform platform_;
    CompanionHandOver handOver_;
};

}  // namespace r88app
