#pragma once
// Shows the dialog on a text stream: the fixed texts once, every new status
// text as a line, the release notes as a list, and the progress either as a
// bar redrawn in place (terminal) or as a line at every 10 % (pipe or file).
// Printed percentages never go backwards, even when a transfer restarts.

#include <map>
#include <ostream>
#include <string>

namespace r88app {

class ConsoleView {
public:
    enum class Progress { Lines, Bar };

    // prompts: say which button Enter presses when one appears.
    ConsoleView(std::ostream& out, Progress progress, bool prompts);

    void textChanged(int controlId, const std::wstring& text);
    void visibilityChanged(int controlId, bool visible);
    void listLineAdded(const std::wstring& line);
    void progressRangeSet(int low, int high);
    void progressMoved(int pos);
    // A line of the front end's own (not a dialog text).
    void note(const std::string& line);
    // The dialog has finished handling an event: show what Enter would press
    // now, after the texts that event set.
    void settled();
    // Ends a bar that is still drawn.
    void finish();

private:
    void line(const std::string& text);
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
    int barPercent_ = -1;
    int promptFor_ = 0;  // the button that appeared since the last settled()
};

}  // namespace r88app
