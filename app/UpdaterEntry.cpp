/*
 * Runs the updater from its arguments. It answers help, version and parse errors at once, then
 * claims the single-instance lock and installs the HID host. After that it either surveys devices
 * for --list or --check, or runs the update dialog in a window or on the console. Both dialog
 * paths give InitInstance a callback that runs the dialog modally while the host watches for the
 * dialog's outcome. Each early exit goes through fail, which writes one prefixed line to standard
 * error and returns the given status.
 */
#include "app/UpdaterEntry.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "app/AppTrace.h"
#include "app/CDevioAccess.h"
#include "app/CommandLine.h"
#include "app/CR88VANTA_DFUApp.h"
#include "app/CR88VANTA_DFUDlg.h"
#include "app/DeviceSurvey.h"
#include "app/ExitStatus.h"
#include "app/ICompanionHandOver.h"
#include "app/JsonLine.h"
#include "app/ProductConstants.h"
#include "app/SurveyReport.h"
#include "app/TextEncoding.h"
#include "app/UpdaterHidHost.h"
#include "app/resources/EmbeddedResourceTable.h"
#include "app/ui/console/ConsoleSession.h"
#include "app/ui/console/ConsoleTerminal.h"
#include "devio/base/ConfigurationConstants.h"
#include "devio/log/Vs2003SingletonThreadCleanup.h"
#include "devio/platform/DebuggerOutput.h"
#include "devio/platform/SettingsStore.h"
#include "sim/ScenarioParser.h"

namespace r88app {

namespace {

constexpr const char* kSimTimeScaleVariable = "R88VANTA_SIM_TIMESCALE";

// /LOG asked for a trace file the dialog could not open: said once, where a person looks.
void sayTraceFileProblem() {
    // Prints nothing unless /LOG was given and the trace file reported a problem.
    if (!g_logToFile) return;
    const std::string problem = AppLogFileProblem();
    if (problem.empty()) return;
    std::cerr << "r88vanta-update: /LOG: the trace is not written to a file: " << TextEncoding::printable(problem) << "\n";
}

// Runs the dialog modally while a replay can see whether it has its outcome.
bool runWatched(UpdaterHidHost& hidHost, CR88VANTA_DFUDlg& dialog, const std::function<bool()>& runModal) {
    sayTraceFileProblem();
    // The check captures the dialog by reference. It is cleared once runModal returns, so the host
    // never calls it after the dialog is gone.
    hidHost.watchOutcome([&dialog] { return AutoPilot::isOutcome(dialog.state()); });
    const bool shown = runModal();
    hidHost.watchOutcome(nullptr);
    return shown;
}

int runInConsole(const UpdaterOptions& options, const OptionsResult& parsed, CR88VANTA_DFUDlg::Services services,
                 UpdaterHidHost& hidHost, double timeScale) {
    const bool interactive = ConsoleTerminal::inputIsTerminal();
    ConsoleFrontEnd::Settings settings;
    // A script reading JSON has nobody at the keyboard to press Close.
    settings.autoPilot = UpdaterEntry::autoPilot(options, options.yes || !interactive || options.json);
    // JSON output comes first; otherwise a terminal gets a bar and redirected output gets plain
    // lines.
    settings.progress = options.json                          ? ConsoleView::Progress::Json
                        : ConsoleTerminal::outputIsTerminal() ? ConsoleView::Progress::Bar
                                                              : ConsoleView::Progress::Lines;
    settings.prompts = interactive && !options.yes && !options.json;
    settings.timeScale = timeScale;
    ConsoleSession session(settings);
    CR88VANTA_DFUApp app;
    // Stays WaitingForDevice when InitInstance never calls the callback. outcomeName then gives
    // "updated" for a success status rather than "up-to-date".
    int finalState = WaitingForDevice;
    std::string failureReason;
    const int status = app.InitInstance(parsed.passThrough, services, [&](CR88VANTA_DFUDlg& dialog) {
        const bool shown = runWatched(hidHost, dialog, [&] { return session.runModal(dialog); });
        finalState = dialog.outcomeState();
        failureReason = dialog.failureReason();
        return shown;
    });
    if (options.json) {
        JsonLine outcome;
        outcome.add("event", "outcome").add("outcome", UpdaterEntry::outcomeName(status, finalState));
        // The reason key appears only when the dialog reported a failure reason.
        if (!failureReason.empty()) outcome.add("reason", failureReason);
        std::cout << outcome.add("exitStatus", status).str();
        std::cout.flush();
    }
    return status;
}

int runInWindow(const UpdaterEntry::Platform& platform, const UpdaterOptions& options, const OptionsResult& parsed,
                CR88VANTA_DFUDlg::Services services, UpdaterHidHost& hidHost, double timeScale) {
    const std::unique_ptr<IModalFrontEnd> window =
        platform.makeWindow(UpdaterEntry::WindowSettings{UpdaterEntry::autoPilot(options, options.yes), timeScale});
    CR88VANTA_DFUApp app;
    return app.InitInstance(parsed.passThrough, services, [&](CR88VANTA_DFUDlg& dialog) {
        return runWatched(hidHost, dialog, [&] { return window->runModal(dialog); });
    });
}

}  // namespace

int UpdaterEntry::run(const std::vector<std::string>& arguments, const Platform& platform) {
    const OptionsResult parsed = OptionsParser::parse(arguments);
    if (const auto status = answerWithoutRunning(parsed)) return *status;
    const UpdaterOptions& options = parsed.options;

    // Library singletons stop their threads while main() still runs.
    devio::Vs2003SingletonThreadCleanup::Guard cleanup;
    if (options.verbose) devio::platform::DebuggerOutput::alsoToStandardError();
    // Any of --console, --json, --list or --check forces the console. The platform's
    // windowAvailable is called only when it is set.
    const bool useWindow = !options.console && !options.json && !options.list && !options.check &&
                           platform.windowAvailable && platform.windowAvailable();

    std::optional<platform::SingleInstance> instance;
    // The claimed instance lives in this scope, so the lock lasts until run returns.
    if (const auto status = claimInstance(options, instance)) return *status;

    const double scale = timeScale(options);
    UpdaterHidHost hidHost;
    // A failed install exits before any survey or dialog starts, with the problem's own status.
    if (const auto problem = hidHost.install(options, scale)) return fail(problem->message, problem->exitStatus);

    CDevioAccess devio;
    // --list and --check return here, before the settings store, the companion and the resources
    // are created.
    if (options.list || options.check) return survey(options, devio, hidHost.access());

    devio::platform::SettingsStore& settings = devio::platform::SettingsStore::user();
    const std::unique_ptr<ICompanionHandOver> companion = platform.makeCompanion(settings);
    const EmbeddedResourceTable resources;
    const CR88VANTA_DFUDlg::Services services{devio, *companion, resources, settings, hidHost.access()};
    const int status = useWindow ? runInWindow(platform, options, parsed, services, hidHost, scale)
                                 : runInConsole(options, parsed, services, hidHost, scale);
    // A status from afterRun, when present, replaces the dialog's status.
    return hidHost.afterRun().value_or(status);
}

// Help and version touch nothing else: no logging starts and no file is made.
std::optional<int> UpdaterEntry::answerWithoutRunning(const OptionsResult& parsed) {
    // A parse error wins over --help and --version, and --help wins over --version.
    if (!parsed.ok()) return fail(parsed.error, kExitBadCommandLine);
    if (parsed.options.help) {
        std::cout << OptionsParser::helpText(sim::ScenarioParser::helpText());
        return kExitUpdatedOrUpToDate;
    }
    if (parsed.options.version) {
        std::cout << "r88vanta-update " << R88_PROGRAM_VERSION << "\n"
                  << "packaged firmware " << kPackageVersion << "\n";
        if (devio::kPlaceholderIds) {
            std::cout << "product ids: development placeholders (vendor 0x1209), not the mouse's own; "
                         "this build is for testing\n";
        }
        return kExitUpdatedOrUpToDate;
    }
    return std::nullopt;
}

// A simulated or replayed run touches no real device: it neither waits for nor blocks a real one.
// --list and --check only read, through exchanges the device's mutex keeps apart from an update's.
std::optional<int> UpdaterEntry::claimInstance(const UpdaterOptions& options,
                                               std::optional<platform::SingleInstance>& instance) {
    // These runs skip the claim and leave instance empty, which run accepts.
    if (options.simulate || options.replayFile || options.list || options.check) return std::nullopt;
    platform::SingleInstance::Outcome outcome{};
    std::string problem;
    instance = platform::SingleInstance::claim(platform::SingleInstance::kName, outcome, problem);
    if (instance) return std::nullopt;
    // When the lock cannot be claimed, the run ends with kExitNoOutcome and the claim's problem
    // text.
    return fail(problem + "; wait for it to end, then run the updater again", kExitNoOutcome);
}

int UpdaterEntry::survey(const UpdaterOptions& options, IDevioAccess& devio, IAccessProblems* access) {
    // The library's threads stop before the host goes.
    devio::Vs2003SingletonThreadCleanup::Guard cleanup;
    // The third argument tells the survey whether this is --list rather than --check.
    const std::vector<SurveyedDevice> devices = DeviceSurvey::take(devio, access, options.list);
    if (options.list) return SurveyReport::list(devices, options.json, std::cout);
    return SurveyReport::check(devices, options.json, std::cout, std::cerr);
}

double UpdaterEntry::timeScale(const UpdaterOptions& options) {
    // The environment variable is read only for simulated or replayed runs; a real run always uses
    // 1.0.
    if (!options.simulate && !options.replayFile) return 1.0;
    const char* text = std::getenv(kSimTimeScaleVariable);
    if (text == nullptr) return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // Only speeding up, and not so far that a timer becomes a busy loop.
    if (end == text || *end != '\0' || !(value >= 1.0) || value > 1000.0) return 1.0;
    return value;
}

AutoPilot::Settings UpdaterEntry::autoPilot(const UpdaterOptions& options, bool closeWhenDone) {
    AutoPilot::Settings settings;
    // Start is pressed automatically only with --yes, whatever closeWhenDone is.
    settings.pressStart = options.yes;
    settings.closeWhenDone = closeWhenDone;
    if (options.waitSeconds) {
        // Rounded up: a tiny wait still waits a little rather than not at all.
        settings.giveUpAfter =
            std::chrono::ceil<std::chrono::steady_clock::duration>(std::chrono::duration<double>(*options.waitSeconds));
    }
    return settings;
}

const char* UpdaterEntry::outcomeName(int status, int finalState) {
    // Success that ends in UpToDate is up-to-date, and any other success is updated.
    // kExitUpdateFailed is failed, and every other status is no-outcome.
    if (status == kExitUpdatedOrUpToDate) return finalState == UpToDate ? "up-to-date" : "updated";
    if (status == kExitUpdateFailed) return "failed";
    return "no-outcome";
}

int UpdaterEntry::fail(const std::string& message, int exitStatus) {
    // Returns the status, so callers can write return fail(...) both where an int and where an
    // optional status is expected.
    std::cerr << "r88vanta-update: " << message << "\n";
    return exitStatus;
}

}  // namespace r88app
