#pragma once
// Shows the dialog's typed events on a text stream: the fixed texts once,
// every new status text as a line, the release notes as a list, and the
// progress either as a bar redrawn in place (terminal) or as a line at every
// 10 % (pipe or file).
// Printed percentages never go backwards, even when a transfer restarts.
// For scripts (Json) every change is one JSON object per line instead, and
// nothing else is written.

#include <ostream>
#include <string>

#include "app/IDialogEvents.h"

namespace r88app {

class ConsoleView : public IDialogEvents {
public:
    // Json: not only the progress, everything is written as JSON lines.
    enum class Progress { Lines, Bar, Json };

    // prompts: ask before Start ("[y/N]") and say what Enter closes.
    ConsoleView(std::ostream& out, Progress progress, bool prompts);

    void onDialogEvent(const DialogEvent& event) override;
    // A line of the front end's own (not a dialog text).
    void note(const std::string& line);
    // The dialog has finished handling an event: ask or say what Enter would
    // press now, after the texts that event set.
    void settled();
    // Ends a bar that is still drawn.
    void finish();

private:
    void show(const DialogTexts& texts);
    // The versions when the update is offered or not needed, and what Enter
    // would press in the new state.
    void show(const DialogStateChanged& change);
    void show(const DialogStatus& status);
    void show(const DialogRestartPhase& restart);
    void show(const DialogTransferStarted& transfer);
    void show(const DialogProgress& progress);
    void show(const DialogCountdown&) {}
    void show(const DialogOutcome&) {}
    void show(const DialogAdvice& advice);

    void line(const std::string& text);
    void json(const std::string& objectLine);
    bool isJson() const { return progress_ == Progress::Json; }
    void askToStart();
    void drawBar(int percent);

    std::ostream& out_;
    const Progress progress_;
    const bool prompts_;
    DialogTexts texts_;
    std::string lastStatus_;
    int highestPrinted_ = 0;  // Lines: the last 10 % step printed (0 % is not worth a line)
    bool barDrawn_ = false;    // Bar: the cursor is on the bar's line
    int transferPercent_ = -1;  // Bar: the last percentage drawn in this transfer
    enum class Prompt { None, Start, Close };
    Prompt prompt_ = Prompt::None;  // the button that appeared since the last settled()
    int state_ = -1;
    int jsonPercent_ = -1;
};

}  // namespace r88app
