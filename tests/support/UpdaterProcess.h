#pragma once
// Runs the built updater as a child process in a private settings, runtime
// and temporary folder, so that runs never touch the user's own files.

#include <map>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"
#include "tests/support/CapturedRun.h"
#include "tests/support/TerminalRun.h"

namespace r88test {

class UpdaterProcess {
public:
    // extra: added to (and overriding) the run's own settings.
    CapturedRunResult run(const std::vector<std::string>& arguments, const SignalWhen& signalWhen = {},
                          const std::map<std::string, std::string>& extra = {}) const {
        std::map<std::string, std::string> env = environment();
        for (const auto& [name, value] : extra) env[name] = value;
        return CapturedRun::run(R88_UPDATER_PATH, arguments, env, std::chrono::seconds(90), signalWhen);
    }
    // Started by a shell that applies redirections (for example ">&- 2>&-")
    // to the updater's own descriptors first.
    CapturedRunResult runRedirected(const std::string& redirections, const std::vector<std::string>& arguments) const {
        std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" " + redirections, R88_UPDATER_PATH};
        shell.insert(shell.end(), arguments.begin(), arguments.end());
        return CapturedRun::run("/bin/sh", shell, environment(), std::chrono::seconds(90));
    }
    // In a pseudo-terminal, typing the answers as their texts appear.
    TerminalRunResult runInTerminal(const std::vector<std::string>& arguments,
                                    const std::vector<TerminalAnswer>& answers = {}) const {
        return TerminalRun::run(R88_UPDATER_PATH, arguments, environment(), answers, std::chrono::seconds(90));
    }
    std::string path(const std::string& name) const { return (folder / name).string(); }

private:
    std::map<std::string, std::string> environment() const {
        return {{"XDG_CONFIG_HOME", (folder / "config").string()},
                {"XDG_RUNTIME_DIR", folder.path().string()},
                {"TMPDIR", folder.path().string()},
                {"HOME", folder.path().string()},
                // No display: the terminal is the default front end.
                {"DISPLAY", ""},
                {"WAYLAND_DISPLAY", ""},
                // Simulated runs: the dialog's seconds-long timers pass 20 times faster.
                {"R88VANTA_SIM_TIMESCALE", "20"}};
    }

    devio::test::TempFolder folder;
};

}  // namespace r88test
