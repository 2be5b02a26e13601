// The updater's entry point: reads the options, picks the HID host (the
// simulated one, a replayed trace or this machine's) and the front end (the
// window or the terminal), and runs the application object.

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/CDevioAccess.h"
#include "app/DeviceSurvey.h"
#include "app/JsonLine.h"
#include "app/SurveyReport.h"
#include "app/CR88VANTA_DFUApp.h"
#include "app/ExitStatus.h"
#include "app/ProductConstants.h"
#include "app/TextEncoding.h"
#include "app/UpdaterHidHost.h"
#include "app/UpdaterOptions.h"
#include "app/platform/DebuggerOutput.h"
#include "app/platform/HostCompanionHandOver.h"
#include "app/platform/SingleInstance.h"
#include "app/resources/EmbeddedResourceTable.h"
#include "app/ui/AutoPilot.h"
#include "app/ui/console/ConsoleFrontEnd.h"
#include "app/ui/console/ConsoleTerminal.h"
#include "app/ui/console/StdinWait.h"
#include "app/ui/console/StopSignals.h"
#include "app/ui/console/StopWatcher.h"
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

const char* outcomeName(int status, int finalState) {
    if (status == kExitUpdatedOrUpToDate) return finalState == UpToDate ? "up-to-date" : "updated";
    if (status == kExitUpdateFailed) return "failed";
    return "no-outcome";
}

int runInConsole(const UpdaterOptions& options, const OptionsResult& parsed, CR88VANTA_DFUDlg::Services services,
                 double timeScale) {
    const bool interactive = ConsoleTerminal::inputIsTerminal();
    ConsoleFrontEnd::Settings settings;
    // A script reading JSON has nobody at the keyboard to press Close.
    settings.autoPilot = autoPilotSettings(options, options.yes || !interactive || options.json);
    settings.progress = options.json                      ? ConsoleView::Progress::Json
                        : ConsoleTerminal::outputIsTerminal() ? ConsoleView::Progress::Bar
                                                              : ConsoleView::Progress::Lines;
    settings.prompts = interactive && !options.yes && !options.json;
    settings.timeScale = timeScale;
    // Ctrl+C, SIGTERM and SIGHUP end the run through the normal way out of
    // main(), even while the dialog's thread waits on a device.
    StopSignals stop;
    StopWatcher watcher(stop.fd(), std::cerr);
    StdinWait wait(0, watcher.loopStopFd());
    ConsoleFrontEnd frontEnd(std::cout, std::cerr, wait, settings);
    const AutoPilot deadlines(settings.autoPilot);
    CR88VANTA_DFUApp app;
    int finalState = WaitingForDevice;
    const int status = app.InitInstance(parsed.passThrough, services, [&](CR88VANTA_DFUDlg& dialog) {
        const StopWatcher::Dialog watched{[&dialog] { return dialog.state(); },
                                          [&dialog] { dialog.AbandonExchanges(); }};
        const auto deadline = deadlines.deadline(std::chrono::steady_clock::now());
        const bool shown = watcher.run([&] { return frontEnd.runModal(dialog); }, watched, deadline);
        finalState = dialog.state();
        return shown;
    });
    if (options.json) {
        std::cout << JsonLine().add("event", "outcome").add("outcome", outcomeName(status, finalState))
                         .add("exitStatus", status).str();
        std::cout.flush();
    }
    return status;
}

// --list and --check: read what the library sees, write nothing to a mouse.
int runSurvey(const UpdaterOptions& options, IDevioAccess& devio, IAccessProblems* access) {
    // The library's threads stop before the host goes.
    devio::Vs2003SingletonThreadCleanup::Guard cleanup;
    const std::vector<SurveyedDevice> devices = DeviceSurvey::take(devio, access, options.list);
    if (options.list) return SurveyReport::list(devices, options.json, std::cout);
    return SurveyReport::check(devices, options.json, std::cout, std::cerr);
}

#if R88_HAVE_QT
int runInWindow(int& argc, char** argv, const UpdaterOptions& options, const OptionsResult& parsed,
                CR88VANTA_DFUDlg::Services services, double timeScale) {
    QtFrontEnd::Settings settings;
    settings.autoPilot = autoPilotSettings(options, options.yes);
    settings.timeScale = timeScale;
    StopSignals stop;
    settings.stopFd = stop.fd();
    QtFrontEnd frontEnd(argc, argv, settings);
    CR88VANTA_DFUApp app;
    return app.InitInstance(parsed.passThrough, services,
                            [&frontEnd](CR88VANTA_DFUDlg& dialog) { return frontEnd.runModal(dialog); });
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // Help and version touch nothing else: no logging starts and no file is made.
    const OptionsResult parsed = OptionsParser::parse(wideArguments(argc, argv));
    if (!parsed.ok()) return fail(parsed.error, kExitBadCommandLine);
    const UpdaterOptions& options = parsed.options;
    if (options.help) {
        std::cout << OptionsParser::helpText(sim::ScenarioParser::helpText());
        return kExitUpdatedOrUpToDate;
    }
    if (options.version) {
        std::cout << "r88vanta-update " << R88_PROGRAM_VERSION << "\n"
                  << "packaged firmware " << kPackageVersion << "\n";
        return kExitUpdatedOrUpToDate;
    }

    // Library singletons stop their threads while main() still runs.
    devio::Vs2003SingletonThreadCleanup::Guard cleanup;
    if (options.verbose) platform::DebuggerOutput::alsoToStandardError();

#if R88_HAVE_QT
    // Asked before any thread starts: the check runs in a child process.
    bool useWindow = !options.console && !options.json && !options.list && !options.check && hasDisplay();
    if (useWindow && !QtFrontEnd::displayAvailable()) {
        std::cerr << "r88vanta-update: no display could be opened; using the terminal instead\n";
        useWindow = false;
    }
#endif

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
    if (options.list || options.check) return runSurvey(options, devio, hidHost.access());

    devio::platform::SettingsStore& settings = devio::platform::SettingsStore::user();
    platform::HostCompanionHandOver companion(settings);
    const EmbeddedResourceTable resources;
    const CR88VANTA_DFUDlg::Services services{devio, companion, resources, settings, hidHost.access()};
    const double timeScale = options.simulate || options.replayFile ? simulatedTimeScale() : 1.0;

    const auto run = [&] {
#if R88_HAVE_QT
        if (useWindow) return runInWindow(argc, argv, options, parsed, services, timeScale);
#endif
        return runInConsole(options, parsed, services, timeScale);
    };
    const int status = run();
    return hidHost.afterRun().value_or(status);
}
