// The updater's main on Linux: the terminal, and the Qt window when a display
// is there.

#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/ExitStatus.h"
#include "app/HostCompanionHandOver.h"
#include "app/UpdaterEntry.h"
#include "app/platform/ProgramArguments.h"
#include "app/platform/StandardStreams.h"
#if R88_HAVE_QT
#include "app/ui/console/StopSignals.h"
#include "app/ui/qt/QtFrontEnd.h"
#endif

namespace {

using namespace r88app;

#if R88_HAVE_QT
bool hasDisplay() {
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

// Asked before any thread starts: the check runs in a child process.
bool windowAvailable() {
    if (!hasDisplay()) return false;
    if (QtFrontEnd::displayAvailable()) return true;
    std::cerr << "r88vanta-update: no display could be opened; using the terminal instead\n";
    return false;
}

// The window, with the stop signals that close it.
class QtWindow : public IModalFrontEnd {
public:
    QtWindow(int& argc, char** argv, const UpdaterEntry::WindowSettings& window)
        : frontEnd_(argc, argv, settings(window, stop_.fd())) {}

    bool runModal(CR88VANTA_DFUDlg& dialog) override { return frontEnd_.runModal(dialog); }

private:
    static QtFrontEnd::Settings settings(const UpdaterEntry::WindowSettings& window, int stopFd) {
        QtFrontEnd::Settings settings;
        settings.autoPilot = window.autoPilot;
        settings.timeScale = window.timeScale;
        settings.stopFd = stopFd;
        return settings;
    }

    StopSignals stop_;
    QtFrontEnd frontEnd_;
};
#endif

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: a closed 0, 1 or 2 would be taken by our own files.
    if (!platform::StandardStreams::ensureOpen()) return kExitNoOutcome;
    UpdaterEntry::Platform host;
#if R88_HAVE_QT
    host.windowAvailable = windowAvailable;
    host.makeWindow = [&argc, argv](const UpdaterEntry::WindowSettings& window) -> std::unique_ptr<IModalFrontEnd> {
        return std::make_unique<QtWindow>(argc, argv, window);
    };
#endif
    host.makeCompanion = [](devio::platform::SettingsStore& settings) -> std::unique_ptr<ICompanionHandOver> {
        return std::make_unique<HostCompanionHandOver>(settings);
    };
    return UpdaterEntry::run(platform::ProgramArguments::read(argc, argv), host);
}
