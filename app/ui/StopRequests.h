#pragma once
// The stops a run has been asked for, what the next one does
// (AutoPilot::onStop), and the line a front end writes about it, so that the
// terminal and the window follow one rule and say the same.

#include <string>

#include "app/ui/AutoPilot.h"

namespace r88app {

class StopRequests {
public:
    struct Taken {
        AutoPilot::StopAction action;
        std::string line;  // for standard error, without the program's name; empty: nothing to say
    };

    // A stop of this kind (signalName for the line) in the dialog's state.
    Taken take(AutoPilot::StopKind kind, const char* signalName, int dialogState);

    bool deferred() const { return deferred_; }

    // --wait ran out in this state.
    static std::string giveUpLine(double seconds, int dialogState);

private:
    bool deferred_ = false;
    bool requested_ = false;  // a SIGINT or SIGTERM came
};

}  // namespace r88app
