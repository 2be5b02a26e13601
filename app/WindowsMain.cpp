// The updater's main on Windows: the terminal through the console's handles
// and control events, and the window as a Win32 dialog.

#include <memory>

#include "app/UpdaterEntry.h"
#include "app/WindowsCompanionHandOver.h"
#include "app/platform/ProgramArguments.h"
#include "app/ui/win32/Win32FrontEnd.h"

namespace {

using namespace r88app;

class Win32Window : public IModalFrontEnd {
public:
    explicit Win32Window(const UpdaterEntry::WindowSettings& window) : frontEnd_(settings(window)) {}

    bool runModal(CR88VANTA_DFUDlg& dialog) override { return frontEnd_.runModal(dialog); }

private:
    static Win32FrontEnd::Settings settings(const UpdaterEntry::WindowSettings& window) {
        Win32FrontEnd::Settings settings;
        settings.autoPilot = window.autoPilot;
        settings.timeScale = window.timeScale;
        return settings;
    }

    Win32FrontEnd frontEnd_;
};

}  // namespace

int main(int argc, char** argv) {
    UpdaterEntry::Platform windows;
    // The window unless asked for the terminal; a window station without a
    // desktop (a service, a remote shell) gets the terminal.
    windows.windowAvailable = [] { return Win32FrontEnd::desktopAvailable(); };
    windows.makeWindow = [](const UpdaterEntry::WindowSettings& window) -> std::unique_ptr<IModalFrontEnd> {
        return std::make_unique<Win32Window>(window);
    };
    windows.makeCompanion = [](devio::platform::SettingsStore& settings) -> std::unique_ptr<ICompanionHandOver> {
        return std::make_unique<WindowsCompanionHandOver>(settings);
    };
    return UpdaterEntry::run(platform::ProgramArguments::read(argc, argv), windows);
}
