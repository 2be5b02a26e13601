#pragma once
// A dialog host that keeps everything in memory and runs on a virtual clock:
// timers fire only when the owner advances time, posted messages run when it
// pumps. It keeps the typed events it is given too. Tests drive dialogs
// with it; a headless front end can too.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/IDialogEvents.h"
#include "app/ui/IDialogControls.h"
#include "app/ui/IDialogHost.h"

namespace r88app {

class CDialogEx;

class VirtualDialogHost : public IDialogHost, public IDialogControls, public IDialogEvents {
public:
    struct ControlState {
        std::string text;
        bool visible = true;
        bool bold = false;
        int rangeLow = 0;
        int rangeHigh = 100;
        int step = 10;
        int pos = 0;
        std::vector<std::string> lines;
        int horizontalExtent = 0;
    };

    // Controls start as template 102 lays them out.
    VirtualDialogHost();

    // Attaches the dialog, runs OnInitDialog and handles what it posted.
    bool start(CDialogEx& dialog);

    // Handles posted messages, oldest first, until none is left or the dialog
    // ended; returns how many ran.
    std::size_t pump();
    // Handles the oldest posted message only; false when none was waiting.
    bool pumpOne();
    // With auto-pump off, presses and advance() leave posted messages queued
    // so a test can look at a state that a queued message would leave at once.
    void setAutoPump(bool on) { autoPump_ = on; }
    // Moves the clock by ms, firing each timer that falls due (messages are
    // handled before every timer, as a window's timer waits for an empty queue).
    void advance(std::uint64_t ms);
    std::uint64_t now() const { return now_; }

    // Clicks a button; false when it is hidden or the dialog has ended.
    bool pressButton(int controlId);
    void pressEnter();
    void pressEscape();
    void pressCloseBox();

    bool ended() const { return ended_; }
    int endResult() const { return endResult_; }
    bool quitPosted() const { return quitPosted_; }
    int quitCode() const { return quitCode_; }
    // The dialog no longer runs: ended or quit.
    bool finished() const { return ended_ || quitPosted_; }

    std::string text(int controlId) const;
    std::string title() const { return text(0); }
    bool visible(int controlId) const;
    bool bold(int controlId) const;
    const ControlState& control(int controlId) const;
    int progressPos(int controlId) const { return control(controlId).pos; }
    // Every position set on a progress bar, in order.
    const std::vector<int>& progressHistory(int controlId) const;
    // The typed events received, in order.
    const std::vector<DialogEvent>& events() const { return events_; }

    bool timerRunning(std::uintptr_t id) const { return timers_.count(id) != 0; }
    // Period of a running timer, 0 when it is not running.
    unsigned timerPeriod(std::uintptr_t id) const;
    // Time left until a running timer fires.
    std::uint64_t timerRemaining(std::uintptr_t id) const;

    // IDialogHost
    void setTimer(std::uintptr_t id, unsigned periodMs) override;
    void killTimer(std::uintptr_t id) override;
    void postMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void endDialog(int result) override;
    void postQuitMessage(int exitCode) override;

    // IDialogControls
    void setControlText(int controlId, const std::string& text) override;
    void showControl(int controlId, bool visible) override;
    void setControlBold(int controlId) override;
    void setProgressRange(int controlId, int low, int high) override;
    void setProgressStep(int controlId, int step) override;
    void setProgressPos(int controlId, int pos) override;
    void addListLine(int controlId, const std::string& line) override;
    void setListHorizontalExtent(int controlId, int pixels) override;

    // IDialogEvents
    void onDialogEvent(const DialogEvent& event) override { events_.push_back(event); }

private:
    struct Timer {
        unsigned period;
        std::uint64_t due;
        std::uint64_t order;  // fires before later-set timers due at the same time
    };
    struct Message {
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };

    bool takeMessage(Message& out);
    // The running timer due first at or before limit; false when none.
    bool nextDueTimer(std::uint64_t limit, std::uintptr_t& id) const;

    CDialogEx* dialog_ = nullptr;
    std::uint64_t now_ = 0;
    std::uint64_t timerOrder_ = 0;
    std::map<std::uintptr_t, Timer> timers_;
    mutable std::mutex queueLock_;  // postMessage may come from any thread
    std::deque<Message> queue_;
    std::map<int, ControlState> controls_;
    std::map<int, std::vector<int>> progressHistory_;
    std::vector<DialogEvent> events_;
    bool autoPump_ = true;
    bool ended_ = false;
    int endResult_ = 0;
    bool quitPosted_ = false;
    int quitCode_ = 0;
};

}  // namespace r88app
