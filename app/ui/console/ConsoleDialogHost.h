#pragma once
// A dialog host for the terminal: timers and posted messages go to the
// console's message loop, control changes to the view. Keeps what the dialog
// may read back (progress positions, visibility).

#include <map>
#include <string>

#include "app/ui/IDialogHost.h"
#include "app/ui/console/ConsoleMessageLoop.h"
#include "app/ui/console/ConsoleView.h"

namespace r88app {

class ConsoleDialogHost : public IDialogHost {
public:
    ConsoleDialogHost(ConsoleMessageLoop& loop, ConsoleView& view);

    // Attaches the dialog and runs its initialisation.
    bool start(CDialogEx& dialog);
    // Hands one loop event to the dialog.
    void dispatch(const ConsoleMessageLoop::Event& event);

    bool visible(int controlId) const;
    bool ended() const { return ended_; }
    bool quitPosted() const { return quitPosted_; }
    bool finished() const { return ended_ || quitPosted_; }

    // IDialogHost
    void setTimer(std::uintptr_t id, unsigned periodMs) override;
    void killTimer(std::uintptr_t id) override;
    void postMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void setControlText(int controlId, const std::wstring& text) override;
    void showControl(int controlId, bool visible) override;
    void setControlBold(int controlId) override;
    void setProgressRange(int controlId, int low, int high) override;
    void setProgressStep(int controlId, int step) override;
    void setProgressPos(int controlId, int pos) override;
    int progressPos(int controlId) override;
    void addListLine(int controlId, const std::wstring& line) override;
    void setListHorizontalExtent(int controlId, int pixels) override;
    void endDialog(int result) override;
    void postQuitMessage(int exitCode) override;

private:
    struct Progress {
        int low = 0;
        int high = 100;
        int pos = 0;
    };

    ConsoleMessageLoop& loop_;
    ConsoleView& view_;
    CDialogEx* dialog_ = nullptr;
    std::map<int, bool> visible_;
    std::map<int, Progress> progress_;
    bool ended_ = false;
    bool quitPosted_ = false;
};

}  // namespace r88app
