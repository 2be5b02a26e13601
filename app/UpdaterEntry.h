#pragma once
// The updater's entry function, the same on every platform: reads the
// options, answers without running (a bad command line, --help, --version),
// claims the mouse against a second updater, picks the HID host (the
// simulated one, a replayed trace or this machine's), surveys (--list,
// --check) or runs the dialog in the window or on the terminal. A platform's
// main gives it what only that platform has.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/UpdaterOptions.h"
#include "app/platform/SingleInstance.h"
#include "app/ui/AutoPilot.h"
#include "app/ui/IModalFrontEnd.h"

namespace devio::platform {
class SettingsStore;
}

namespace r88app {

class IAccessProblems;
class ICompanionHandOver;
class IDevioAccess;

class UpdaterEntry {
public:
    struct WindowSettings {
        AutoPilot::Settings autoPilot;
        double timeScale = 1.0;
    };
    struct Platform {
        // Whether a window can be shown; asked before any thread starts. Empty: never.
        std::function<bool()> windowAvailable;
        // The window front end, made before the application object.
        std::function<std::unique_ptr<IModalFrontEnd>(const WindowSettings&)> makeWindow;
        std::function<std::unique_ptr<ICompanionHandOver>(devio::platform::SettingsStore&)> makeCompanion;
    };

    // The whole run; returns the exit status.
    static int run(const std::vector<std::string>& arguments, const Platform& platform);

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
