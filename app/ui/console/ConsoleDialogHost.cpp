/*
 * Connects a dialog to the console message loop. start() attaches the dialog and runs its
 * initialisation, and dispatch() forwards loop messages and timer ticks to it. The dialog's own
 * host calls become loop timers, queued messages, or the ended and quit flags that end the front
 * end's loop.
 */
#include "app/ui/console/ConsoleDialogHost.h"

#include "app/ui/CDialogEx.h"

namespace r88app {

ConsoleDialogHost::ConsoleDialogHost(ConsoleMessageLoop& loop) : loop_(loop) {}

bool ConsoleDialogHost::start(CDialogEx& dialog) {
    dialog_ = &dialog;
    dialog.AttachHost(this, nullptr);
    return dialog.OnInitDialog();
}

void ConsoleDialogHost::dispatch(const ConsoleMessageLoop::Event& event) {
    // Events that come before start(), or after the dialog ended or quit, are dropped, so a late
    // timer tick never reaches a finished dialog.
    if (dialog_ == nullptr || finished()) return;
    using Kind = ConsoleMessageLoop::Event::Kind;
    if (event.kind == Kind::Message) {
        dialog_->OnMessage(event.message.message, event.message.wParam, event.message.lParam);
    } else if (event.kind == Kind::Timer) {
        dialog_->OnTimer(event.timerId);
    }
}

void ConsoleDialogHost::setTimer(std::uintptr_t id, unsigned periodMs) { loop_.setTimer(id, periodMs); }

void ConsoleDialogHost::killTimer(std::uintptr_t id) { loop_.killTimer(id); }

void ConsoleDialogHost::postMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    loop_.post(ConsoleMessageLoop::Message{message, wParam, lParam});
}

// The result is not kept: only the flag matters, because finished() then ends runModal's loop.
void ConsoleDialogHost::endDialog(int /*result*/) { ended_ = true; }

void ConsoleDialogHost::postQuitMessage(int /*exitCode*/) { quitPosted_ = true; }

}  // namespace r88app
