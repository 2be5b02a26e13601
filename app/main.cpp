// The updater's entry point: reads the options, picks the HID host (the
// simulated one, a replayed trace or this machine's) and the front end (the
// window or the terminal), and runs the application object.

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/CDevioAccess.h"
#include "app/CR88VANTA_DFUApp.h"
#include "app/ExitStatus.h"
#include "app/ProductConstants.h"
#include "app/TextEncoding.h"
#include "app/UpdaterHidHost.h"
#include "app/UpdaterOptions.h"
#include "app/platform/HostCompanionHandOver.h"
#include "app/platform/SingleInstance.h"
#include "app/resources/EmbeddedResourceTable.h"
#include "app/ui/AutoPilot.h"
#include "app/ui/console/ConsoleFrontEnd.h"
#include "app/ui/console/ConsoleTerminal.h"
#include "app/ui/console/StdinWait.h"
#include "app/ui/console/StopSignals.h"
#include "devio/log/Vs2003SingletonThreadCleanup.h"
#include "devio/platform/SettingsStore.h"
#include "sim/ScenarioParser.h"
#if R88_HAVE_QT
#include "app/ui/qt/QtFrontEnd.h"
#endif

namespace {

using namespace r88app;

// With --simulate, the dialog's timers may run this many times faster (tests).
constexpr const char* kSimTimeScaleVariable = "R88VANTA_SIM_TIMESCALE";

int fail(const std::string& message, int exitStatus) {
    std::cerr << "r88vanta-update: " << message << "\n";
    return exitStatus;
}

std::vector<std::wstring> wideArguments(int argc, char** argv) {
    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(TextEncoding::fromUtf8(argv[i]));
    return arguments;
}

#if R88_HAVE_QT
bool hasDisplay() {
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}
#endif

double simulatedTimeScale() {
    const char* text = std::getenv(kSimTimeScaleVariable);
    if (text == nullptr) return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // Only speeding up, and not so far that a timer becomes a busy loop.
    if (end == text || *end != '\0' || !(value >= 1.0) || value > 1000.0) return 1.0;
    return value;
}

AutoPilot::Settings autoPilotSettings(const UpdaterOptions& options, bool closeWhenDone) {
    AutoPilot::Settings settings;
    settings.pressStart = options.yes;
    settings.closeWhenDone = closeWhenDone;
    if (options.waitSeconds) {
        // Rounded up: a tiny wait still waits a little rather than not at all.
        settings.giveUpAfter =
            std::chrono::ceil<std::chrono::steady_clock::duration>(std::chrono::duration<double>(*options.waitSeconds));
    }
    return settings;
}

int runInConsole(const UpdaterOptions& options, const OptionsResult& parsed, CR88VANTA_DFUDlg::Services services,
                 double timeScale) {
    const bool interactive = ConsoleTerminal::inputIsTerminal();
    ConsoleFrontEnd::Settings settings;
    settings.autoPilot = autoPilotSettings(options, options.yes || !interactive);
    settings.progress = ConsoleTerminal::outputIsTerminal() ? ConsoleView::Progress::Bar : ConsoleView::Progress::Lines;
    settings.prompts = interactive && !options.yes;
    settings.timeScale = timeScale;
    // Ctrl+C and SIGTERM end the run through the normal way out of main().
    StopSignals stop;
    StdinWait wait(0, stop.fd());
    ConsoleFrontEnd frontEnd(std::cout, std::cerr, wait, settings);
    CR88VANTA_DFUApp app;
    return app.InitInstance(parsed.passThrough, services,
                            [&frontEnd](CR88VANTA_DFUDlg& dialog) { return frontEnd.runModal(dialog); });
}

#if R88_HAVE_QT
int runInWindow(int& argc, char** argv, const UpdaterOptions& options, const OptionsResult& parsed,
                CR88VANTA_DFUDlg::Services services, double timeScale) {
    QtFrontEnd::Settings settings;
    settings.autoPilot = autoPilotSettings(options, options.yes);
    settings.timeScale = timeScale;
    QtFrontEnd frontEnd(argc, argv, settings);
    CR88VANTA_DFUApp app;
    return app.InitInstance(parsed.passThrough, services,
                            [&frontEnd](CR88VANTA_DFUDlg& dialog) { return frontEnd.runModal(dialog); });
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // Library singletons stop their threads while main() still runs.
    devio::Vs2003SingletonThreadCleanup::Guard cleanup;

    const OptionsResult parsed = OptionsParser::parse(wideArguments(argc, argv));
    if (!parsed.ok()) return fail(parsed.error, kExitBadCommandLine);
    const UpdaterOptions& options = parsed.options;
    if (options.help) {
        std::cout << OptionsParser::helpText(sim::ScenarioParser::helpText());
        return kExitUpdatedOrUpToDate;
    }
    if (options.version) {
        std::cout << "r88vanta-update " << kPackageVersion << "\n";
        return kExitUpdatedOrUpToDate;
    }

    // A simulated run touches no real device: it neither waits for nor blocks a real one.
    std::optional<platform::SingleInstance> instance;
    if (!options.simulate && !options.replayFile) {
        platform::SingleInstance::Outcome outcome{};
        std::string problem;
        instance = platform::SingleInstance::claim(platform::SingleInstance::kName, outcome, problem);
        if (!instance) return fail(problem + "; wait for it to end, then run the updater again", kExitNoOutcome);
    }

    UpdaterHidHost hidHost;
    if (const auto problem = hidHost.install(options)) return fail(problem->message, problem->exitStatus);

    CDevioAccess devio;
    devio::platform::SettingsStore& settings = devio::platform::SettingsStore::user();
    platform::HostCompanionHandOver companion(settings);
    const EmbeddedResourceTable resources;
    const CR88VANTA_DFUDlg::Services services{devio, companion, resources, settings};
    const double timeScale = options.simulate || options.replayFile ? simulatedTimeScale() : 1.0;

    const auto run = [&] {
#if R88_HAVE_QT
        if (!options.console && hasDisplay()) return runInWindow(argc, argv, options, parsed, services, timeScale);
#endif
        return runInConsole(options, parsed, services, timeScale);
    };
    const int status = run();
    return hidHost.afterRun().value_or(status);
}
