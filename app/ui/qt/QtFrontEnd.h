#pragma once
// The update dialog in a window. This header carries no Qt types, so the
// program's entry point can choose between the window and the terminal.
//
// The dialog runs on a thread of its own; the window's thread only draws and
// forwards the user's input, so the window keeps answering while the dialog
// waits on a device.

#include <memory>

#include "app/ui/AutoPilot.h"

namespace r88app {

class CR88VANTA_DFUDlg;

class QtFrontEnd {
public:
    struct Settings {
        AutoPilot::Settings autoPilot;
        double timeScale = 1.0;  // simulated runs may run the dialog's timers faster
        // Readable (one byte, the signal's number) when the program is asked
        // to stop; -1 for none. See StopSignals.
        int stopFd = -1;
    };

    // Creates the application object of the window system (argc and argv
    // must outlive this object).
    QtFrontEnd(int& argc, char** argv, Settings settings);
    ~QtFrontEnd();
    QtFrontEnd(const QtFrontEnd&) = delete;
    QtFrontEnd& operator=(const QtFrontEnd&) = delete;

    // Shows the dialog and returns when it has ended, quit, the run gave up,
    // or the program was asked to stop. The window stays alive with this
    // object, so the dialog may outlive the run.
    bool runModal(CR88VANTA_DFUDlg& dialog);

    bool gaveUp() const;

    // Whether a window can be opened at all: a display that answers and a
    // platform plugin for it. Asked in a child process, since the window
    // system's start-up aborts the process that fails it. Before any thread
    // is started.
    static bool displayAvailable();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace r88app
