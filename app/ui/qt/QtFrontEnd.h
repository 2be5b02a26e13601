#pragma once
// The update dialog in a window. This header carries no Qt types, so the
// program's entry point can choose between the window and the terminal.

#include <memory>

#include "app/ui/AutoPilot.h"

namespace r88app {

class CR88VANTA_DFUDlg;

class QtFrontEnd {
public:
    struct Settings {
        AutoPilot::Settings autoPilot;
        double timeScale = 1.0;  // simulated runs may run the dialog's timers faster
    };

    // Creates the application object of the window system (argc and argv
    // must outlive this object).
    QtFrontEnd(int& argc, char** argv, Settings settings);
    ~QtFrontEnd();
    QtFrontEnd(const QtFrontEnd&) = delete;
    QtFrontEnd& operator=(const QtFrontEnd&) = delete;

    // Shows the dialog and returns when it has ended, quit, or the run gave
    // up. The window stays alive with this object, so the dialog may outlive
    // the run.
    bool runModal(CR88VANTA_DFUDlg& dialog);

    bool gaveUp() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace r88app
