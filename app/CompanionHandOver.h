#pragma once
// Asks the maker's companion software to let go of the mouse before an
// update, ends what does not go, records where it lives, and starts it again
// afterwards. Every step is reported through AppTrace only; no failure here
// stops the update.

#include "app/ICompanionHandOver.h"
#include "app/platform/INamedEvent.h"
#include "app/platform/INamedEvents.h"
#include "app/platform/IProcessControl.h"
#include "app/platform/IProcessList.h"
#include "app/platform/IProgramLauncher.h"
#include "devio/platform/SettingsStore.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace r88app {

class CompanionHandOver : public ICompanionHandOver {
public:
    struct Services {
        platform::IProcessList& processes;
        platform::IProcessControl& control;
        platform::INamedEvents& events;
        platform::IProgramLauncher& launcher;
        devio::platform::SettingsStore& settings;
        // Blocks for the given time; tests replace it.
        std::function<void(std::chrono::milliseconds)> pause;
    };

    struct Timings {
        std::chrono::milliseconds pavixShutdownPause{1000};
        std::chrono::milliseconds agentExitWait{5000};
        std::chrono::milliseconds terminateWait{1000};
    };

    // Whose companion software may be handled. Nobody's when running as root
    // with no desktop user to hand it back to: then nothing is looked for,
    // ended, recorded or started.
    enum class Reach { DesktopUser, Nobody };

    // The waits of the product.
    CompanionHandOver(Services services, std::string settingsKeyPath);
    CompanionHandOver(Services services, std::string settingsKeyPath, Timings timings,
                      Reach reach = Reach::DesktopUser);
    ~CompanionHandOver() override;
    CompanionHandOver(const CompanionHandOver&) = delete;
    CompanionHandOver& operator=(const CompanionHandOver&) = delete;

    void ShutDownPavix() override;
    void ShutDownSendra() override;
    void WriteHandOverRecord() override;
    void RestartCompanionSoftware() override;

    // Empty when no process of that name could be inspected.
    std::string FindProcessPath(std::string_view exeName, platform::ProcessId& pid);
    bool TerminateProcessesByName(std::string_view exeName);
    void LaunchAsDesktopUser(const std::string& path);

    // The failure countdown restarts the older software from its recorded
    // path even when it was not running at the start.
    void setPavixWasRunning() override { m_pavixWasRunning = true; }

    const std::string& pavixPath() const { return m_pavixPath; }
    bool pavixWasRunning() const { return m_pavixWasRunning; }
    const std::string& sendraAgentPath() const { return m_sendraAgentPath; }
    const std::string& sendraPath() const { return m_sendraPath; }
    bool sendraWasRunning() const { return m_sendraWasRunning; }

    static constexpr std::string_view kPavixExe = "Pavix.exe";
    static constexpr std::string_view kSendraAgentExe = "sendra_agent.exe";
    static constexpr std::string_view kSendraExe = "sendra.exe";
    static constexpr std::string_view kPavixShutdownEvent = "Global\\Pavix_1.00_GlobalShutdown";
    static constexpr std::string_view kSendraLockdownEvent = "Global\\Lockdown_SENDRA_201708";

private:
    // False (traced once) when the hand-over must leave everything alone.
    bool mayHandOver();
    bool scan(std::string_view exeName, platform::ProcessScan& result);
    void launchRecorded(const devio::platform::SettingsKey& key, std::string_view valueName);

    Services services_;
    std::string settingsKeyPath_;
    Timings timings_;
    Reach reach_;
    bool leftAloneTraced_ = false;

    std::string m_pavixPath;
    bool m_pavixWasRunning = false;
    std::string m_sendraAgentPath;
    std::string m_sendraPath;
    bool m_sendraWasRunning = false;
    std::unique_ptr<platform::INamedEvent> m_lockdownEvent;
};

}  // namespace r88app
