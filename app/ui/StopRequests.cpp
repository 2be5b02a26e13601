/*
 * Turns each stop into AutoPilot's action and the line to print, remembering whether a stop was
 * deferred or requested.
 */
#include "app/ui/StopRequests.h"

#include <sstream>

namespace r88app {

StopRequests::Taken StopRequests::take(AutoPilot::StopKind kind, const char* signalName, int dialogState) {
    // onStop sees the flags as they were before this stop; requested_ changes only afterward.
    const AutoPilot::StopAction action = AutoPilot::onStop(dialogState, kind, deferred_, requested_);
    if (kind == AutoPilot::StopKind::Request) requested_ = true;
    std::string line;
    if (action == AutoPilot::StopAction::Defer) {
        deferred_ = true;
        line = std::string(signalName) +
               " received while the mouse is being updated; stopping once the update has an outcome";
    } else if (action == AutoPilot::StopAction::Force && kind != AutoPilot::StopKind::Now) {
        // The program's own stop has said why already.
        line = std::string(signalName) + " again: stopping the update now";
        if (const char* left = AutoPilot::whatEndingLeaves(dialogState)) line += std::string("; ") + left;
    }
    // A forced stop of kind Now, like any other action, returns an empty line.
    return {action, line};
}

std::string StopRequests::giveUpLine(double seconds, int dialogState) {
    std::ostringstream line;
    // The seconds print in the stream's default format: 30 shows as 30, 2.5 as 2.5.
    line << "no outcome within " << seconds << " s (--wait); giving up in state " << dialogState;
    if (const char* left = AutoPilot::whatEndingLeaves(dialogState)) line << ": " << left;
    return line.str();
}

}  // namespace r88app
