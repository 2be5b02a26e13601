#pragma once
// The product's companion hand-over: CompanionHandOver over this host's
// process list, process control, named events and program launcher.

#include <memory>

#include "app/CompanionHandOver.h"
#include "app/ICompanionHandOver.h"
#include "app/platform/HostCompanionPlatform.h"

namespace devio::platform {
class SettingsStore;
}

namespace r88app::platform {

class HostCompanionHandOver : public ICompanionHandOver {
public:
    explicit HostCompanionHandOver(devio::platform::SettingsStore& settings);

    void ShutDownPavix() override { handOver_.ShutDownPavix(); }
    void ShutDownSendra() override { handOver_.ShutDownSendra(); }
    void WriteHandOverRecord() override { handOver_.WriteHandOverRecord(); }
    void RestartCompanionSoftware() override { handOver_.RestartCompanionSoftware(); }
    void setPavixWasRunning() override { handOver_.setPavixWasRunning(); }

private:
    HostCompanionPlatform platform_;
    CompanionHandOver handOver_;
};

}  // namespace r88app::platform
