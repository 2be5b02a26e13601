#pragma once
// A dialog host for the terminal: timers and posted messages go to the
// console's message loop. It has no controls: what the terminal shows comes
// from the dialog's typed events.

#include "app/ui/IDialogHost.h"
#include "app/ui/console/ConsoleMessageLoop.h"

namespace r88app {

class CDialogEx;

class ConsoleDialogHost : public IDialogHost {
public:
    explicit ConsoleDialogHost(ConsoleMessageLoop& loop);

    // Attaches the dialog and runs its initialisation.
    bool start(CDialogEx& dialog);
    // Hands one loop event to the dialog.
    void dispatch(const ConsoleMessageLoop::Event& event);

    bool ended() const { return ended_; }
    bool quitPosted() const { return quitPosted_; }
    bool finished() const { return ended_ || quitPosted_; }

    // IDialogHost
    void setTimer(std::uintptr_t id, unsigned periodMs) override;
    void killTimer(std::uintptr_t id) override;
    void postMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void endDialog(int result) override;
    void postQuitMessage(int exitCode) override;

private:
    ConsoleMessageLoop& loop_;
    CDialogEx* dialog_ = nullptr;
    bool ended_ = false;
    bool quitPosted_ = false;
};

}  // namespace r88app
