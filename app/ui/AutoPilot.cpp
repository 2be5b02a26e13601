/*
 * Turns the dialog's state number and the run's settings into decisions: which step to take, how a
 * stop is answered, and whether the --wait deadline has passed. Every method only reads. The
 * caller keeps the start time and whether a stop was already deferred or requested.
 */
#include "app/ui/AutoPilot.h"

#include "app/CR88VANTA_DFUDlg.h"

namespace r88app {

AutoPilot::Action AutoPilot::decide(int dialogState, int lastOutcome) const {
    // This is checked first: with --yes the offered update is started whether or not closeWhenDone
    // is set.
    if (settings_.pressStart && dialogState == ReadyToUpdate) return Action::PressStart;
    if (!settings_.closeWhenDone) return Action::None;
    // Failure quits by itself after its countdown; only the two good endings wait for Close.
    if (dialogState == Succeeded || dialogState == UpToDate) return Action::Close;
    const bool hadGoodOutcome = lastOutcome == Succeeded || lastOutcome == UpToDate;
    // Leave only follows a good outcome; after a failure, or with no outcome yet, waiting for a
    // mouse is left alone.
    if (dialogState == WaitingForDevice && hadGoodOutcome) return Action::Leave;
    return Action::None;
}

bool AutoPilot::isOutcome(int dialogState) {
    return dialogState == Succeeded || dialogState == UpToDate || dialogState == Failed;
}

bool AutoPilot::defersStop(int dialogState) {
    // Counts every state whose number lies from EnteringBootloader to Finishing.
    return dialogState >= EnteringBootloader && dialogState <= Finishing;
}

bool AutoPilot::leavesBootloader(int dialogState) { return dialogState == Transferring; }

const char* AutoPilot::whatEndingLeaves(int dialogState) {
    if (leavesBootloader(dialogState)) return kLeftInBootloader;
    // Asked to restart: it may have, or may still be in application mode.
    if (dialogState == EnteringBootloader) return kMayBeInBootloader;
    return nullptr;
}

AutoPilot::StopAction AutoPilot::onStop(int dialogState, StopKind kind, bool deferred, bool requestedBefore) {
    if (!defersStop(dialogState)) return StopAction::Stop;
    switch (kind) {
        case StopKind::Now:
            return StopAction::Force;
        case StopKind::HangUp:
            return deferred ? StopAction::Ignore : StopAction::Defer;
        case StopKind::Request:
            break;
    }
    // For example, in Transferring a first Request gives Defer, a repeat while deferred gives
    // Ignore, and one with requestedBefore gives Force.
    if (requestedBefore) return StopAction::Force;
    return deferred ? StopAction::Ignore : StopAction::Defer;
}

bool AutoPilot::givesUpIn(int dialogState) {
    return !isOutcome(dialogState) && dialogState != TransferComplete && dialogState != Finishing;
}

std::optional<std::chrono::steady_clock::time_point> AutoPilot::deadline(
    std::chrono::steady_clock::time_point start) const {
    if (!settings_.giveUpAfter) return std::nullopt;
    return start + *settings_.giveUpAfter;
}

bool AutoPilot::shouldGiveUp(int dialogState, std::chrono::steady_clock::time_point start,
                             std::chrono::steady_clock::time_point now) const {
    const auto limit = deadline(start);
    // Without --wait there is no deadline, so this stays false.
    return limit && now >= *limit && givesUpIn(dialogState);
}

}  // namespace r88app
