#pragma once
// What the Win32 dialog window shows of a dialog that runs on a thread of its
// own (DialogThread): the controls by id, the note under the status text, and
// the end of the window. Every call is made on the window's thread; the
// dialog's timers and queue are its thread's own.

#include <windows.h>

#include <atomic>
#include <string>

#include "app/IDialogEvents.h"
#include "app/ui/IDialogControls.h"
#include "app/ui/IDialogHost.h"
#include "app/ui/StatusNote.h"

namespace r88app {

class Win32DialogHost : public IDialogHost, public IDialogControls, public IDialogEvents {
public:
    // statusControl: the control whose text the note goes under.
    explicit Win32DialogHost(int statusControl) : statusControl_(statusControl) {}
    ~Win32DialogHost() override;

    void attach(HWND window) { window_.store(window); }
    void detach() { window_.store(nullptr); }
    HWND window() const { return window_.load(); }

    // The dialog's thread keeps its own timers and queue: nothing to do here.
    void setTimer(std::uintptr_t, unsigned) override {}
    void killTimer(std::uintptr_t) override {}
    void postMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    void endDialog(int result) override;
    void postQuitMessage(int exitCode) override;
    bool ended() const { return ended_; }

    void setControlText(int controlId, const std::string& text) override;
    void showControl(int controlId, bool visible) override;
    void setControlBold(int controlId) override;
    void setProgressRange(int controlId, int low, int high) override;
    void setProgressStep(int controlId, int step) override;
    void setProgressPos(int controlId, int pos) override;
    void addListLine(int controlId, const std::string& line) override;
    void setListHorizontalExtent(int controlId, int pixels) override;

    // The dialog's events, in order with what it draws: the note under the
    // status text and the state the window shows now.
    void onDialogEvent(const DialogEvent& event) override;
    int shownState() const { return shownState_; }
    // A line of the window's own under the status text (a silent mouse, a
    // close that waits for the outcome); a new status text takes it away.
    void setNote(const std::string& note);
    void noteStopDeferred();

    int progressPos(int controlId);
    // How far a progress bar is through its range, 0 to 100.
    int progressPercent(int controlId);

private:
    HWND item(int controlId) const;
    LRESULT send(int controlId, UINT message, WPARAM wParam, LPARAM lParam);
    void showStatus();

    const int statusControl_;
    std::atomic<HWND> window_{nullptr};
    HFONT boldFont_ = nullptr;  // lives as long as the dialog
    std::string status_;        // the dialog's status text
    StatusNote note_;
    int shownState_ = 0;
    bool ended_ = false;
};

}  // namespace r88app
