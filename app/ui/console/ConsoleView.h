#pragma once
// Shows the dialog on a text stream: the fixed texts once, every new status
// text as a line, the release notes as a list, and the progress either as a
// bar redrawn in place (terminal) or as a line at every 10 % (pipe or file).
// Printed percentages never go backwards, even when a transfer restarts.
// For scripts (Json) every change is one JSON object per line instead, and
// nothing else is written.

#include <map>
#include <ostream>
#include <string>

namespace r88app {

class ConsoleView {
public:
    // Json: not only the progress, everything is written as JSON lines.
    enum class Progress { Lines, Bar, Json };

    // prompts: ask before Start ("[y/N]") and say what Enter closes.
    ConsoleView(std::ostream& out, Progress progress, bool prompts);

    void textChanged(int controlId, const std::wstring& text);
    void visibilityChanged(int controlId, bool visible);
    void listLineAdded(const std::wstring& line);
    void progressRangeSet(int low, int high);
    void progressMoved(int pos);
    // A line of the front end's own (not a dialog text).
    void note(const std::string& line);
    // The dialog's state and the mouse's firmware version after an event:
    // the versions when the update is offered or not needed, and what happens
    // while the mouse restarts, which no status text says.
    void dialogState(int state, const std::string& mouseFirmware);
    // The dialog has finished handling an event: ask or say what Enter would
    // press now, after the texts that event set.
    void settled();
    // Ends a bar that is still drawn.
    void finish();

private:
    void line(const std::string& text);
    void json(const std::string& objectLine);
    bool isJson() const { return progress_ == Progress::Json; }
    void askToStart();
    void drawBar(int percent);
    int percentOf(int pos) const;

    std::ostream& out_;
    const Progress progress_;
    const bool prompts_;
    std::map<int, std::string> texts_;  // UTF-8
    std::string lastStatus_;
    int low_ = 0;
    int high_ = 0;
    bool progressVisible_ = false;
    bool transferSeen_ = false;
    int highestPrinted_ = 0;  // Lines: the last 10 % step printed (0 % is not worth a line)
    bool barDrawn_ = false;    // Bar: the cursor is on the bar's line
    int transferPercent_ = -1;  // Bar: the last percentage drawn since the range was set
    int promptFor_ = 0;  // the button that appeared since the last settled()
    int state_ = -1;
    int jsonPercent_ = -1;
};

}  // namespace r88app
