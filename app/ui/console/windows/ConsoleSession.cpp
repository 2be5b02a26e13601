/*
 * Runs each modal dialog on the Windows console: the process's stop event is passed through a
 * DeferredStop into the console wait, and the dialog then goes to ConsoleFrontEnd.
 */
#include "app/ui/console/ConsoleSession.h"

#include <iostream>
#include <utility>

#include "app/CR88VANTA_DFUDlg.h"
#include "app/ui/console/windows/ConsoleInputWait.h"
#include "app/ui/console/windows/ConsoleStopEvent.h"
#include "app/ui/console/windows/DeferredStop.h"

#include <windows.h>

namespace r88app {

// Ctrl+C and closing the console set the stop event; an update under way
// gets its outcome first.
struct ConsoleSession::Parts {
    explicit Parts(ConsoleFrontEnd::Settings s) : settings(std::move(s)) {}
    ConsoleFrontEnd::Settings settings;
    // Made with the session, so the control handler stays installed across every run.
    const ConsoleStopEvent stop;
};

ConsoleSession::ConsoleSession(ConsoleFrontEnd::Settings settings)
    : parts_(std::make_unique<Parts>(std::move(settings))) {}

ConsoleSession::~ConsoleSession() = default;

bool ConsoleSession::runModal(CR88VANTA_DFUDlg& dialog) {
    // Declared before the wait and the front end, so it is destroyed after them; its destructor
    // joins the watcher thread, which reads the dialog's state until then.
    const DeferredStop deferred(
        parts_->stop.event(), [&dialog] { return dialog.state(); }, [&dialog] { dialog.AbandonExchanges(); }, std::cerr);
    ConsoleInputWait wait(::GetStdHandle(STD_INPUT_HANDLE), deferred.loopStop());
    ConsoleFrontEnd frontEnd(std::cout, std::cerr, wait, parts_->settings);
    return frontEnd.runModal(dialog);
}

}  // namespace r88app
