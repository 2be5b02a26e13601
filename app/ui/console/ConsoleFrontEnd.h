#pragma once
// The update dialog on a terminal (or a pipe): runs the dialog over the
// console's message loop until it ends, quits, or an unattended run gives up.
// When Start is offered a typed "y" or "yes" presses it and any other line
// declines, which closes the dialog; otherwise a line acts as the dialog's
// Enter key. The auto-pilot presses Start and Close by itself when asked to.

#include <memory>
#include <ostream>
#include <string>

#include "app/ui/AutoPilot.h"
#include "app/ui/console/ConsoleDialogHost.h"
#include "app/ui/console/ConsoleMessageLoop.h"
#include "app/ui/console/ConsoleView.h"
#include "app/ui/console/IConsoleWait.h"

namespace r88app {

class CR88VANTA_DFUDlg;

class ConsoleFrontEnd {
public:
    struct Settings {
        AutoPilot::Settings autoPilot;
        ConsoleView::Progress progress = ConsoleView::Progress::Lines;
        bool prompts = false;    // tell the user what Enter does
        double timeScale = 1.0;  // simulated runs may run the dialog's timers faster
    };

    // out: the dialog's texts; err: the front end's own complaints.
    ConsoleFrontEnd(std::ostream& out, std::ostream& err, IConsoleWait& wait, Settings settings);

    // Returns when the dialog has ended or quit, the run gave up, or the
    // program was asked to stop (the dialog keeps its state for the exit status). The
    // host stays alive with this object, so the dialog may outlive the run.
    bool runModal(CR88VANTA_DFUDlg& dialog);

    bool gaveUp() const { return gaveUp_; }

private:
    // One step of the auto-pilot; true when it did something.
    bool steer(CR88VANTA_DFUDlg& dialog);
    void lineEntered(CR88VANTA_DFUDlg& dialog, const std::string& line);
    // Nobody can press Start any more: input has ended and the run is attended.
    bool stuckAtStart(const CR88VANTA_DFUDlg& dialog) const;

    std::ostream& err_;
    IConsoleWait& wait_;
    Settings settings_;
    AutoPilot autoPilot_;
    ConsoleMessageLoop loop_;
    ConsoleView view_;
    ConsoleDialogHost host_;
    bool inputOpen_ = true;
    bool gaveUp_ = false;
};

}  // namespace r88app
