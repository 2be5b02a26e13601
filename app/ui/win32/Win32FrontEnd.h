#pragma once
// The update dialog as a native Win32 dialog, built from the in-code
// template. The dialog runs on a thread of its own, so that a mouse that does
// not answer never freezes the window; the window shows what that thread
// hands it, says when the mouse is silent, and adds what an unattended run
// does by itself (AutoPilot).

#include <functional>
#include <memory>

#include "app/ui/AutoPilot.h"

namespace r88app {

class CR88VANTA_DFUDlg;

class Win32FrontEnd {
public:
    struct Settings {
        AutoPilot::Settings autoPilot;
        double timeScale = 1.0;  // simulated runs may run the dialog's timers faster
        // After each thing the window showed: the state it shows and how far
        // the progress bar is, in percent (for screenshots of chosen moments).
        std::function<void(void* window, int state, int percent)> settled;
    };

    explicit Win32FrontEnd(Settings settings);
    ~Win32FrontEnd();
    Win32FrontEnd(const Win32FrontEnd&) = delete;
    Win32FrontEnd& operator=(const Win32FrontEnd&) = delete;

    // Shows the dialog and returns when it has ended; false when the window
    // could not be made.
    bool runModal(CR88VANTA_DFUDlg& dialog);
    bool gaveUp() const;

    // Whether this process can show windows: an interactive window station
    // whose desktop takes a window.
    static bool desktopAvailable();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace r88app
