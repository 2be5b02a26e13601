// The updater's entry point: reads the options, picks the HID host (the
// simulated one, a replayed trace or this machine's) and the front end (the
// window or the terminal), and runs the application object.

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/CDevioAccess.h"
#include "app/JsonLine.h"
#include "app/CR88VANTA_DFUApp.h"
#include "app/ExitStatus.h"
#include "app/TextEncoding.h"
#include "app/UpdaterHidHost.h"
#include "app/UpdaterEntry.h"
#include "app/UpdaterOptions.h"
#include "app/platform/SingleInstance.h"
#include "app/platform/StandardStreams.h"
#include "app/platform/DebuggerOutput.h"
#include "app/platform/HostCompanionHandOver.h"
#include "app/resources/EmbeddedResourceTable.h"
#include "app/ui/AutoPilot.h"
#include "app/ui/console/ConsoleFrontEnd.h"
#include "app/ui/console/ConsoleTerminal.h"
#include "app/ui/console/StdinWait.h"
#include "app/ui/console/StopSignals.h"
#include "app/ui/console/StopWatcher.h"
#include "devio/log/Vs2003SingletonThreadCleanup.h"
#include "devio/platform/SettingsStore.h"
#if R88_HAVE_QT
#include "app/ui/qt/QtFrontEnd.h"
#endif

namespace {

using namespace r88app;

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

int runInConsole(const UpdaterOptions& options, const OptionsResult& parsed, CR88VANTA_DFUDlg::Services services,
                 double timeScale) {
    const bool interactive = ConsoleTerminal::inputIsTerminal();
    ConsoleFrontEnd::Settings settings;
    // A script reading JSON has nobody at the keyboard to press Close.
    settings.autoPilot = UpdaterEntry::autoPilot(options, options.yes || !interactive || options.json);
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
        std::cout << JsonLine().add("event", "outcome").add("outcome", UpdaterEntry::outcomeName(status, finalState))
                         .add("exitStatus", status).str();
        std::cout.flush();
    }
    return status;
}

#if R88_HAVE_QT
int runInWindow(int& argc, char** argv, const UpdaterOptions& options, const OptionsResult& parsed,
                CR88VANTA_DFUDlg::Services services, double timeScale) {
    QtFrontEnd::Settings settings;
    settings.autoPilot = UpdaterEntry::autoPilot(options, options.yes);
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
    // Before anything is opened: a closed 0, 1 or 2 would be taken by our own files.
    if (!platform::StandardStreams::ensureOpen()) return kExitNoOutcome;
    const OptionsResult parsed = OptionsParser::parse(wideArguments(argc, argv));
    if (const auto status = UpdaterEntry::answerWithoutRunning(parsed)) return *status;
    const UpdaterOptions& options = parsed.options;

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

    std::optional<platform::SingleInstance> instance;
    if (const auto status = UpdaterEntry::claimInstance(options, instance)) return *status;

    UpdaterHidHost hidHost;
    if (const auto problem = hidHost.install(options)) {
        return UpdaterEntry::fail(problem->message, problem->exitStatus);
    }

    CDevioAccess devio;
    if (options.list || options.check) return UpdaterEntry::survey(options, devio, hidHost.access());

    devio::platform::SettingsStore& settings = devio::platform::SettingsStore::user();
    platform::HostCompanionHandOver companion(settings);
    const EmbeddedResourceTable resources;
    const CR88VANTA_DFUDlg::Services services{devio, companion, resources, settings, hidHost.access()};
    const double timeScale = UpdaterEntry::timeScale(options);

    const auto run = [&] {
#if R88_HAVE_QT
        if (useWindow) return runInWindow(argc, argv, options, parsed, services, timeScale);
#endif
        return runInConsole(options, parsed, services, timeScale);
    };
    const int status = run();
    return hidHost.afterRun().value_or(status);
}
