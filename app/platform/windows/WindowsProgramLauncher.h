#pragma once
// Starts a recorded program as the user at the desktop, following
// LaunchPolicy: not elevated, with CreateProcessW as ourselves; elevated,
// through the desktop's shell (DesktopShell), never with the updater's
// administrator token; the file must belong to that user or to the
// administrators. The host's answers come through Host, so that tests can
// give every combination.

#include <functional>
#include <optional>
#include <string>

#include "app/platform/IProgramLauncher.h"
#include "app/platform/LaunchPolicy.h"

namespace r88app::platform {

class WindowsProgramLauncher : public IProgramLauncher {
public:
    struct Host {
        std::function<bool()> elevated;
        // The string SID of the user at the desktop's shell, if any.
        std::function<std::optional<std::wstring>()> desktopUser;
        // The string SID of the user running this process.
        std::function<std::wstring()> currentUser;
        std::function<FileOwner(const std::wstring& path, const std::wstring& user)> owner;
        std::function<bool(const std::wstring& program)> startDirectly;
        std::function<bool(const std::wstring& program)> startThroughShell;
    };

    WindowsProgramLauncher();  // this machine
    explicit WindowsProgramLauncher(Host host);

    // This machine's answers.
    static Host machineHost();

    LaunchResult launch(const std::string& path) override;
    LaunchResult check(const std::string& path) const override;

    static bool runningElevated();
    // Whether an updater running now could hand companion software back to
    // the user at the desktop: not elevated, or a desktop shell answers.
    static bool desktopUserReachable();

private:
    static LaunchResult checkPath(const std::string& path);
    LaunchDecision decide(const std::wstring& program) const;
    static bool createProcess(const std::wstring& program);

    Host host_;
};

}  // namespace r88app::platform
