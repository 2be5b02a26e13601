// The updater's entry point on Windows: the same options, HID hosts and
// application object as on Linux; the terminal through the console's
// handles and control events, and the window as a Win32 dialog.

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/CDevioAccess.h"
#include "app/CR88VANTA_DFUApp.h"
#include "app/DeviceSurvey.h"
#include "app/ExitStatus.h"
#include "app/JsonLine.h"
#include "app/ProductConstants.h"
#include "app/SurveyReport.h"
#include "app/UpdaterHidHost.h"
#include "app/UpdaterOptions.h"
#include "app/platform/DebuggerOutput.h"
#include "app/platform/SingleInstance.h"
#include "app/platform/windows/WindowsCompanionHandOver.h"
#include "app/resources/EmbeddedResourceTable.h"
#include "app/ui/AutoPilot.h"
#include "app/ui/console/ConsoleFrontEnd.h"
#include "app/ui/console/ConsoleTerminal.h"
#include "app/ui/console/windows/ConsoleInputWait.h"
#include "app/ui/console/windows/ConsoleStopEvent.h"
#include "app/ui/console/windows/DeferredStop.h"
#include "app/ui/win32/Win32FrontEnd.h"
#include "devio/log/Vs2003SingletonThreadCleanup.h"
#include "devio/platform/SettingsStore.h"
#include "sim/ScenarioParser.h"

// Last: the dialog's headers name WM_USER, IDOK and the like as constants of
// their own, which the macros of windows.h would rewrite.
#include <windows.h>
// After windows.h:
#include <shellapi.h>

namespace {

using namespace r88app;

constexpr const char* kSimTimeScaleVariable = "R88VANTA_SIM_TIMESCALE";

int fail(const std::string& message, int exitStatus) {
    std::cerr << "r88vanta-update: " << message << "\n";
    return exitStatus;
}

// The program's arguments as the user typed them, in UTF-16 (argv is in the ANSI code page).
std::vector<std::wstring> wideArguments() {
    std::vector<std::wstring> arguments;
    int count = 0;
    LPWSTR* list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (list == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.emplace_back(list[i]);
    ::LocalFree(list);
    return arguments;
}

double simulatedTimeScale() {
    const char* text = std::getenv(kSimTimeScaleVariable);
    if (text == nullptr) return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value >= 1.0) || value > 1000.0) return 1.0;
    return value;
}

AutoPilot::Settings autoPilotSettings(const UpdaterOptions& options, bool closeWhenDone) {
    AutoPilot::Settings settings;
    settings.pressStart = options.yes;
    settings.closeWhenDone = closeWhenDone;
    if (options.waitSeconds) {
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
    settings.autoPilot = autoPilotSettings(options, options.yes || !interactive || options.json);
    settings.progress = options.json                          ? ConsoleView::Progress::Json
                        : ConsoleTerminal::outputIsTerminal() ? ConsoleView::Progress::Bar
                                                              : ConsoleView::Progress::Lines;
    settings.prompts = interactive && !options.yes && !options.json;
    settings.timeScale = timeScale;
    // Ctrl+C and closing the console end the run through the normal way out
    // of main(), once an update under way has its outcome.
    const ConsoleStopEvent stop;
    CR88VANTA_DFUApp app;
    int finalState = WaitingForDevice;
    const int status = app.InitInstance(parsed.passThrough, services, [&](CR88VANTA_DFUDlg& dialog) {
        const DeferredStop deferred(stop.event(), [&dialog] { return dialog.state(); }, std::cerr);
        ConsoleInputWait wait(::GetStdHandle(STD_INPUT_HANDLE), deferred.loopStop());
        ConsoleFrontEnd frontEnd(std::cout, std::cerr, wait, settings);
        const bool shown = frontEnd.runModal(dialog);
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

int runInWindow(const UpdaterOptions& options, const OptionsResult& parsed, CR88VANTA_DFUDlg::Services services,
                double timeScale) {
    Win32FrontEnd::Settings settings;
    settings.autoPilot = autoPilotSettings(options, options.yes);
    settings.timeScale = timeScale;
    Win32FrontEnd frontEnd(settings);
    CR88VANTA_DFUApp app;
    return app.InitInstance(parsed.passThrough, services,
                            [&frontEnd](CR88VANTA_DFUDlg& dialog) { return frontEnd.runModal(dialog); });
}

int runSurvey(const UpdaterOptions& options, IDevioAccess& devio, IAccessProblems* access) {
    devio::Vs2003SingletonThreadCleanup::Guard cleanup;
    const std::vector<SurveyedDevice> devices = DeviceSurvey::take(devio, access);
    if (options.list) return SurveyReport::list(devices, options.json, std::cout);
    return SurveyReport::check(devices, options.json, std::cout, std::cerr);
}

}  // namespace

int main() {
    const OptionsResult parsed = OptionsParser::parse(wideArguments());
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

    devio::Vs2003SingletonThreadCleanup::Guard cleanup;
    if (options.verbose) platform::DebuggerOutput::alsoToStandardError();
    // The window unless asked for the terminal; a window station without a
    // desktop (a service, a remote shell) gets the terminal.
    const bool useWindow =
        !options.console && !options.json && !options.list && !options.check && Win32FrontEnd::desktopAvailable();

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
    platform::WindowsCompanionHandOver companion(settings);
    const EmbeddedResourceTable resources;
    const CR88VANTA_DFUDlg::Services services{devio, companion, resources, settings, hidHost.access()};
    const double timeScale = options.simulate || options.replayFile ? simulatedTimeScale() : 1.0;
    const int status = useWindow ? runInWindow(options, parsed, services, timeScale)
                                 : runInConsole(options, parsed, services, timeScale);
    return hidHost.afterRun().value_or(status);
}
