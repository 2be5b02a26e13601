/*
 * Drives the update dialog from the terminal. runModal makes a ConsoleView the dialog's event sink
 * and starts the dialog through the host. Each round of its loop first lets the auto-pilot act,
 * then checks for an attended run that can no longer start, then waits on the message loop, with a
 * deadline only in states where the auto-pilot gives up. Loop events go to the dialog, and typed
 * lines become Start, Enter or a refusal. A passed deadline, a stop signal or a stuck start ends
 * the run with a line on the error stream and sets gaveUp.
 */
#include "app/ui/console/ConsoleFrontEnd.h"

#include <chrono>

#include "app/CR88VANTA_DFUDlg.h"
#include "app/DialogTemplate.h"
#include "app/ui/StopRequests.h"
#include "app/ui/console/ConsoleAnswer.h"

namespace r88app {

ConsoleFrontEnd::ConsoleFrontEnd(std::ostream& out, std::ostream& err, IConsoleWait& wait, Settings settings)
    : err_(err),
      wait_(wait),
      settings_(settings),
      autoPilot_(settings.autoPilot),
      loop_(wait, settings.timeScale),
      view_(out, settings.progress, settings.prompts),
      host_(loop_) {}

bool ConsoleFrontEnd::steer(CR88VANTA_DFUDlg& dialog) {
    // The auto-pilot only names a button. If the dialog hides that button, nothing counts as done,
    // and the loop goes on to wait for events.
    switch (autoPilot_.decide(dialog.state(), dialog.lastOutcome())) {
        case AutoPilot::Action::PressStart:
            if (!dialog.IsDlgItemVisible(IDC_START)) return false;
            dialog.OnCommand(IDC_START);
            return true;
        case AutoPilot::Action::Close:
            if (!dialog.IsDlgItemVisible(IDC_CLOSE)) return false;
            dialog.OnCommand(IDC_CLOSE);
            return true;
        case AutoPilot::Action::Leave:
            dialog.OnCancel();
            return true;
        case AutoPilot::Action::None:
            return false;
    }
    return false;
}

void ConsoleFrontEnd::lineEntered(CR88VANTA_DFUDlg& dialog, const std::string& line) {
    // While Start is not shown, any line, a yes included, acts as Enter through OnOK.
    if (!dialog.IsDlgItemVisible(IDC_START)) {
        dialog.OnOK();
        return;
    }
    // Starting erases the mouse's onboard profiles: only a clear yes does it.
    if (ConsoleAnswer::isYes(line)) {
        dialog.OnCommand(IDC_START);
        return;
    }
    view_.note("Update declined; the mouse was not changed.");
    dialog.OnCancel();
}

bool ConsoleFrontEnd::stuckAtStart(const CR88VANTA_DFUDlg& dialog) const {
    // Only an attended run counts as stuck: with pressStart set, pressing Start is left to the
    // auto-pilot.
    return !inputOpen_ && !settings_.autoPilot.pressStart && dialog.state() == ReadyToUpdate;
}

bool ConsoleFrontEnd::runModal(CR88VANTA_DFUDlg& dialog) {
    const auto start = loop_.now();
    dialog.SetEventSink(&view_);
    if (!host_.start(dialog)) return false;

    using Kind = ConsoleMessageLoop::Event::Kind;
    while (!host_.finished()) {
        // After an auto-pilot action the loop checks finished() and steers again before it waits
        // for any event.
        if (steer(dialog)) continue;
        if (stuckAtStart(dialog)) {
            view_.finish();
            err_ << "r88vanta-update: standard input has ended, so nobody can press Start; "
                    "run with --yes to start the update unattended\n";
            gaveUp_ = true;
            break;
        }
        view_.settled();
        // Past --wait the restart phase is still waited for: the dialog's
        // restart watchdog bounds it, and an updated mouse is reported so.
        const auto limit = AutoPilot::givesUpIn(dialog.state()) ? autoPilot_.deadline(start) : std::nullopt;
        // The limit is empty in states where the auto-pilot does not give up, so next() then waits
        // only for messages, timers, input or a stop.
        const ConsoleMessageLoop::Event event = loop_.next(limit);
        if (event.kind == Kind::Limit) {
            // A Limit event is only a wake-up: shouldGiveUp makes the decision, and when it says
            // no the loop simply goes round again.
            if (!autoPilot_.shouldGiveUp(dialog.state(), start, loop_.now())) continue;
            view_.finish();
            const double seconds = std::chrono::duration<double>(*settings_.autoPilot.giveUpAfter).count();
            err_ << "r88vanta-update: " << StopRequests::giveUpLine(seconds, dialog.state()) << "\n";
            gaveUp_ = true;
            break;
        }
        if (event.kind == Kind::Stopped) {
            view_.finish();
            err_ << "r88vanta-update: stopped by " << wait_.stopName() << " in state " << dialog.state()
                 << (AutoPilot::isOutcome(dialog.state()) ? "\n" : ", before an outcome\n");
            gaveUp_ = true;
            break;
        }
        if (event.kind == Kind::InputLine) {
            lineEntered(dialog, wait_.lineText());
        } else if (event.kind == Kind::InputClosed) {
            inputOpen_ = false;
        } else {
            host_.dispatch(event);
        }
    }
    // The sink is cleared so that dialog events after the run no longer reach this view.
    dialog.SetEventSink(nullptr);
    view_.finish();
    err_.flush();
    // This is true even when the run gave up or was stopped; callers read gaveUp() for that.
    return true;
}

}  // namespace r88app
