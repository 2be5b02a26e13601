/*
 * Runs the terminal front end inside the program's stop handling. Parts owns the signal listener,
 * the stop watcher, the standard-input wait and the front end, and the wait also ends on the
 * watcher's loop-stop descriptor. runModal gives the watcher ways to read the dialog's state and
 * timestamps and to abandon its exchanges, plus the auto-pilot's deadline.
 */
#include "app/ui/console/ConsoleSession.h"

#include <chrono>
#include <iostream>

#include "app/CR88VANTA_DFUDlg.h"
#include "app/ui/AutoPilot.h"
#include "app/ui/console/StdinWait.h"
#include "app/ui/console/StopSignals.h"
#include "app/ui/console/StopWatcher.h"

namespace r88app {

// SIGINT, SIGTERM and SIGHUP wake the watcher, which stops the terminal's wait
// and, past --wait, the run.
struct ConsoleSession::Parts {
    explicit Parts(const ConsoleFrontEnd::Settings& settings)
        : watcher(stop.fd(), std::cerr, settings.timeScale),
          wait(0, watcher.loopStopFd()),
          frontEnd(std::cout, std::cerr, wait, settings),
          deadlines(settings.autoPilot) {}

    // Members are built in declaration order. stop must exist before the watcher takes its
    // descriptor, and the watcher must exist before the wait uses loopStopFd().
    StopSignals stop;
    StopWatcher watcher;
    StdinWait wait;
    ConsoleFrontEnd frontEnd;
    const AutoPilot deadlines;
};

ConsoleSession::ConsoleSession(ConsoleFrontEnd::Settings settings) : parts_(std::make_unique<Parts>(settings)) {}

ConsoleSession::~ConsoleSession() = default;

bool ConsoleSession::runModal(CR88VANTA_DFUDlg& dialog) {
    const StopWatcher::Dialog watched{[&dialog] { return dialog.state(); },
                                      [&dialog] { dialog.AbandonExchanges(); },
                                      [&dialog] { return dialog.readingMouseSince(); },
                                      [&dialog] { return dialog.imageInSince(); }};
    const auto deadline = parts_->deadlines.deadline(std::chrono::steady_clock::now());
    return parts_->watcher.run([&] { return parts_->frontEnd.runModal(dialog); }, watched, deadline);
}

}  // namespace r88app
