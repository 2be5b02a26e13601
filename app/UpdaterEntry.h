#pragma once
// What the updater's entry points share on every platform: the answers given
// without running (a bad command line, --help, --version), the single-instance
// claim, the survey (--list, --check) and the settings the front ends take
// from the options.

#include <optional>

#include "app/UpdaterOptions.h"
#include "app/platform/SingleInstance.h"
#include "app/ui/AutoPilot.h"

namespace r88app {

class IAccessProblems;
class IDevioAccess;

class UpdaterEntry {
public:
    // The exit status when the command line is answered without running.
    static std::optional<int> answerWithoutRunning(const OptionsResult& parsed);
    // Empty with the status to exit with when another updater holds the mouse.
    static std::optional<int> claimInstance(const UpdaterOptions& options,
                                            std::optional<platform::SingleInstance>& instance);
    // --list and --check: read what the library sees, write nothing to a mouse.
    static int survey(const UpdaterOptions& options, IDevioAccess& devio, IAccessProblems* access);
    // With --simulate or --replay, the dialog's timers may run faster (tests).
    static double timeScale(const UpdaterOptions& options);
    static AutoPilot::Settings autoPilot(const UpdaterOptions& options, bool closeWhenDone);
    // The outcome as the JSON progress names it.
    static const char* outcomeName(int status, int finalState);
    static int fail(const std::string& message, int exitStatus);
};

}  // namespace r88app
