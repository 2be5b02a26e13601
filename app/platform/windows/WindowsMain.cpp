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
#include "app/ExitStatus.h"
#include "app/JsonLine.h"
#include "app/UpdaterHidHost.h"
#include "app/UpdaterEntry.h"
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

// Last: the dialog's headers name WM_USER, IDOK and the like as constants of
// their own, which the macros of windows.h would rewrite.
#include <windows.h>
// After windows.h:
#include <shellapi.h>

namespace {

using namespace r88app;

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

int runInConsole(const UpdaterOptions& options, const OptionsResult& parsed, CR88VANTA_DFUDlg::Services services,
                 double timeScale) {
    const bool interactive = ConsoleTerminal::inputIsTerminal();
    ConsoleFrontEnd::Settings settings;
    settings.autoPilot = UpdaterEntry::autoPilot(options, options.yes || !interactive || options.json);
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
        std::cout << JsonLine().add("event", "outcome").add("outcome", UpdaterEntry::outcomeName(status, finalState))
                         .add("exitStatus", status).str();
        std::cout.flush();
    }
    return status;
}

int runInWindow(const UpdaterOptions& options, const OptionsResult& parsed, CR88VANTA_DFUDlg::Services services,
                double timeScale) {
    Win32FrontEnd::Settings settings;
    settings.autoPilot = UpdaterEntry::autoPilot(options, options.yes);
    settings.timeScale = timeScale;
    Win32FrontEnd frontEnd(settings);
    CR88VANTA_DFUApp app;
    return app.InitInstance(parsed.passThrough, services,
                            [&frontEnd](CR88VANTA_DFUDlg& dialog) { return frontEnd.runModal(dialog); });
}

}  // namespace

int main() {
    const OptionsResult parsed = OptionsParser::parse(wideArguments());
    if (const auto status = UpdaterEntry::answerWithoutRunning(parsed)) return *status;
    const UpdaterOptions& options = parsed.options;

    devio::Vs2003SingletonThreadCleanup::Guard cleanup;
    if (options.verbose) platform::DebuggerOutput::alsoToStandardError();
    // The window unless asked for the terminal; a window station without a
    // desktop (a service, a remote shell) gets the terminal.
    const bool useWindow =
        !options.console && !options.json && !options.list && !options.check && Win32FrontEnd::desktopAvailable();

    std::optional<platform::SingleInstance> instance;
    if (const auto status = UpdaterEntry::claimInstance(options, instance)) return *status;

    UpdaterHidHost hidHost;
    if (const auto problem = hidHost.install(options)) {
        return UpdaterEntry::fail(problem->message, problem->exitStatus);
    }

    CDevioAccess devio;
    if (options.list || options.check) return UpdaterEntry::survey(options, devio, hidHost.access());

    devio::platform::SettingsStore& settings = devio::platform::SettingsStore::user();
    platform::WindowsCompanionHandOver companion(settings);
    const EmbeddedResourceTable resources;
    const CR88VANTA_DFUDlg::Services services{devio, companion, resources, settings, hidHost.access()};
    const double timeScale = UpdaterEntry::timeScale(options);
    const int status = useWindow ? runInWindow(options, parsed, services, timeScale)
                                 : runInConsole(options, parsed, services, timeScale);
    return hidHost.afterRun().value_or(status);
}
