#include "app/ui/StatusNote.h"

#include <algorithm>
#include <variant>

#include "app/CR88VANTA_DFUDlg.h"

namespace r88app {

bool StatusNote::set(std::string note) {
    if (note == note_) return false;
    note_ = std::move(note);
    return true;
}

bool StatusNote::stopDeferred() {
    stopDeferred_ = true;
    return set(kClosingWhenDone);
}

bool StatusNote::onDialogEvent(const DialogEvent& event) {
    if (const auto* status = std::get_if<DialogStatus>(&event)) {
        // A note belongs to the status it was shown under.
        const bool changed = status->text != lastStatus_ && set({});
        lastStatus_ = status->text;
        return changed;
    }
    if (const auto* transfer = std::get_if<DialogTransferStarted>(&event)) {
        // A later transfer starts the image again: the window says so rather
        // than letting the bar jump back unexplained.
        if (transfer->number <= 1) return false;
        return set("Retrying the update (attempt " + std::to_string(std::min(transfer->number, kMaxAttempts)) +
                   " of " + std::to_string(kMaxAttempts) + ")...");
    }
    if (const auto* advice = std::get_if<DialogAdvice>(&event)) return set(advice->text);
    if (const auto* restart = std::get_if<DialogRestartPhase>(&event)) {
        // Between the last packet and the outcome the status text stays on
        // "Updating"; the window says what the wait is for, as the terminal does.
        if (restart->phase == DialogRestartPhase::WithNewFirmware && !stopDeferred_) {
            return set("Restarting the mouse with its new firmware...");
        }
    }
    return false;
}

std::string StatusNote::under(const std::string& status, const char* lineBreak) const {
    if (note_.empty()) return status;
    return status.empty() ? note_ : status + lineBreak + note_;
}

}  // namespace r88app
