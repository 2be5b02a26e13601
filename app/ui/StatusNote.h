#pragma once
// The line a window shows under the dialog's status text: what the wait is
// for (a retry, the restart), the advice after a failure, a silent mouse, a
// deferred close. Built from the dialog's events, the same in every window.

#include <string>

#include "app/DialogEvent.h"

namespace r88app {

class StatusNote {
public:
    static constexpr const char* kClosingWhenDone = "Closing once the update has finished...";

    // True when the note changed.
    bool onDialogEvent(const DialogEvent& event);
    bool set(std::string note);
    // A stop waits for the outcome: said now, and no restart note replaces it.
    bool stopDeferred();

    const std::string& note() const { return note_; }
    // The status with the note on a line of its own beneath it.
    std::string under(const std::string& status, const char* lineBreak) const;

private:
    std::string note_;
    std::string lastStatus_;  // as the dialog's events said it
    bool stopDeferred_ = false;
};

}  // namespace r88app
