/*
 * Drives the companion hand-over through injected services. The two shut-down calls record each
 * program's image path and whether it was running. WriteHandOverRecord stores the accepted paths
 * in the settings key, and RestartCompanionSoftware launches only from paths read back from that
 * key, for programs marked as running. The calls therefore need the order shut down, record,
 * restart. The Sendra lockdown event is held from shut-down until the restart releases it, and
 * every step that touches processes, events, settings or launches first asks mayHandOver.
 */
#include "app/CompanionHandOver.h"

#include "app/AppTrace.h"

namespace r88app {

using platform::LaunchResult;
using platform::ProcessScan;

// Uses the default Timings and, through the other constructor's default argument,
// Reach::DesktopUser.
CompanionHandOver::CompanionHandOver(Services services, std::string settingsKeyPath)
    : CompanionHandOver(std::move(services), std::move(settingsKeyPath), Timings{}) {}

CompanionHandOver::CompanionHandOver(Services services, std::string settingsKeyPath, Timings timings, Reach reach)
    : services_(std::move(services)), settingsKeyPath_(std::move(settingsKeyPath)), timings_(timings), reach_(reach) {}

CompanionHandOver::~CompanionHandOver() = default;

namespace {

// Started and Failed give null, which is how LaunchAsDesktopUser tells a refusal from the other
// results.
const char* refusal(LaunchResult result) {
    switch (result) {
        case LaunchResult::NotExecutableFile:
            return "not an absolute path to an executable file";
        case LaunchResult::ThroughSymlink:
            return "the path goes through a symbolic link";
        case LaunchResult::NotOwned:
            return "not a file of the desktop user or root, or writable by everyone";
        case LaunchResult::NoDesktopUser:
            return "running elevated and the desktop user is unknown";
        case LaunchResult::Started:
        case LaunchResult::Failed:
            break;
    }
    return nullptr;
}

// The view is copied into a string because %s needs NUL-terminated text.
void traceOtherOwner(std::string_view eventName) {
    const std::string name(eventName);
    AppTrace("Not using %s: it belongs to another user\n", name.c_str());
}

}  // namespace

// The flag makes the notice appear once per object, however many steps are refused.
bool CompanionHandOver::mayHandOver() {
    if (reach_ == Reach::DesktopUser) return true;
    if (!leftAloneTraced_) {
        AppTrace("Running with administrator rights and the desktop user is unknown: leaving the companion software alone\n");
        leftAloneTraced_ = true;
    }
    return false;
}

// The whole scan is handed back through result. A status of Ok with no matches still returns true,
// so callers see an empty match list rather than a failure.
bool CompanionHandOver::scan(std::string_view exeName, ProcessScan& result) {
    result = services_.processes.find(std::string(exeName));
    switch (result.status) {
        case ProcessScan::Status::NoSnapshot:
            AppTrace("Failed to get a snapshot\n");
            return false;
        case ProcessScan::Status::NoProcesses:
            AppTrace("Failed to get first process!\n");
            return false;
        case ProcessScan::Status::Ok:
            break;
    }
    return true;
}

// Returns the path of the first match whose image path could be read, skipping unreadable ones.
// pid is written only on that success. For example, with an unreadable first match and a readable
// second, the second's path and pid are returned.
std::string CompanionHandOver::FindProcessPath(std::string_view exeName, platform::ProcessId& pid) {
    ProcessScan result;
    if (!mayHandOver() || !scan(exeName, result)) return {};
    for (const auto& match : result.matches) {
        if (!match.imagePath) {
            AppTrace("Failed to get process handle!\n");
            continue;
        }
        pid = match.pid;
        return *match.imagePath;
    }
    return {};
}

// True means only that the scan worked, even when nothing matched, opened or ended. Each terminate
// attempt, successful or not, is followed by a bounded wait for exit.
bool CompanionHandOver::TerminateProcessesByName(std::string_view exeName) {
    ProcessScan result;
    if (!mayHandOver() || !scan(exeName, result)) return false;
    const std::string name(exeName);
    for (const auto& match : result.matches) {
        const auto process = services_.control.open(match.pid);
        if (!process) {
            AppTrace("Failed to get process handle!\n");
            continue;
        }
        AppTrace("Terminating %s...\n", name.c_str());
        if (!process->terminate()) AppTrace("Failed to terminate process %s...\n", name.c_str());
        process->waitForExit(timings_.terminateWait);
    }
    return true;
}

// Running is judged by whether the shutdown event exists, not by whether the process was found. So
// the path may be empty while the flag is true, or the reverse. After the event is set and the
// pause elapses, any process still matching is ended.
void CompanionHandOver::ShutDownPavix() {
    if (!mayHandOver()) return;
    platform::ProcessId pid = 0;
    m_pavixPath = FindProcessPath(kPavixExe, pid);
    auto [shutdownEvent, otherOwner] = services_.events.open(kPavixShutdownEvent);
    if (otherOwner) traceOtherOwner(kPavixShutdownEvent);
    m_pavixWasRunning = shutdownEvent != nullptr;
    if (!shutdownEvent) return;
    AppTrace("Setting Shutdown Event...\n");
    shutdownEvent->set();
    services_.pause(timings_.pavixShutdownPause);
    TerminateProcessesByName(kPavixExe);
}

// Only the agent's absence counts as not running; the UI's path may stay empty. The agent is
// opened before the lockdown event is set, and the event is kept in m_lockdownEvent afterwards.
void CompanionHandOver::ShutDownSendra() {
    if (!mayHandOver()) return;
    platform::ProcessId agentPid = 0;
    m_sendraAgentPath = FindProcessPath(kSendraAgentExe, agentPid);
    if (m_sendraAgentPath.empty()) {
        AppTrace("SENDRA not running\n");
        m_sendraWasRunning = false;
        return;
    }
    platform::ProcessId uiPid = 0;
    m_sendraPath = FindProcessPath(kSendraExe, uiPid);
    AppTrace("SENDRA running .. shutting down\n");
    m_sendraWasRunning = true;

    auto lockdown = services_.events.create(kSendraLockdownEvent);
    m_lockdownEvent = std::move(lockdown.event);
    if (!m_lockdownEvent) {
        if (lockdown.otherOwner) {
            // Another user's object under our name: the hand-over is skipped
            // whole, since starting the agent afterwards would make a second one.
            traceOtherOwner(kSendraLockdownEvent);
            m_sendraWasRunning = false;
            return;
        }
        // On this path m_sendraWasRunning stays true, so the restart still launches the recorded
        // agent and UI.
        const std::string name(kSendraLockdownEvent);
        AppTrace("CreateEvent failed for %s\n", name.c_str());
        return;
    }
    const auto agent = services_.control.open(agentPid);
    m_lockdownEvent->set();
    AppTrace("SENDRA shut down\n");
    // If the agent could not be opened there is no wait and nothing is terminated; only a
    // timed-out wait ends both programs.
    if (agent && !agent->waitForExit(timings_.agentExitWait)) {
        AppTrace("SENDRA did not shut down .. terminating\n");
        TerminateProcessesByName(kSendraExe);
        TerminateProcessesByName(kSendraAgentExe);
    }
}

// The five DWORD values are written as zero on every call. A path is written only when non-empty
// and not refused for a symbolic link or ownership.
void CompanionHandOver::WriteHandOverRecord() {
    if (!mayHandOver()) return;
    auto key = services_.settings.create(settingsKeyPath_);
    if (!key) return;
    for (const char* name : {"ProfileId", "ResIndex", "ProfileLighting", "BatteryLighting", "DpiLighting"}) {
        key->writeDword(name, 0);
    }
    const std::pair<const char*, const std::string*> paths[] = {
        {"PavixPath", &m_pavixPath}, {"SendraAgentPath", &m_sendraAgentPath}, {"SendraPath", &m_sendraPath}};
    for (const auto& [name, path] : paths) {
        if (path->empty()) continue;
        const std::string& file = *path;
        // A file another user could swap is not kept for starting later;
        // what cannot be started at all is left to the restart to report.
        const LaunchResult verdict = services_.launcher.check(file);
        if (verdict == LaunchResult::ThroughSymlink || verdict == LaunchResult::NotOwned) {
            AppTrace("Not recording %s: %s\n", path->c_str(), refusal(verdict));
            continue;
        }
        key->writeString(name, file);
    }
}

void CompanionHandOver::RestartCompanionSoftware() {
    if (!mayHandOver()) return;
    const auto key = services_.settings.open(settingsKeyPath_);
    if (!key) return;
    if (m_pavixWasRunning) launchRecorded(*key, "PavixPath");
    if (m_sendraWasRunning) {
        // Released before the launches and only here; otherwise the event stays held for the
        // object's lifetime.
        m_lockdownEvent.reset();
        launchRecorded(*key, "SendraAgentPath");
        launchRecorded(*key, "SendraPath");
    }
}

// A missing or empty value starts nothing.
void CompanionHandOver::launchRecorded(const devio::platform::SettingsKey& key, std::string_view valueName) {
    const auto path = key.readString(valueName);
    if (path && !path->empty()) LaunchAsDesktopUser(*path);
}

// A start traces nothing, while Failed and every refusal are traced; none of these results reaches
// the caller.
void CompanionHandOver::LaunchAsDesktopUser(const std::string& path) {
    if (!mayHandOver()) return;
    const LaunchResult result = services_.launcher.launch(path);
    if (result == LaunchResult::Failed) {
        AppTrace("Failed to start %s\n", path.c_str());
    } else if (const char* reason = refusal(result)) {
        AppTrace("Not starting %s: %s\n", path.c_str(), reason);
    }
}

}  // namespace r88app
