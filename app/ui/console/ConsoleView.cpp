/*
 * Turns the dialog's events into terminal text or JSON lines. onDialogEvent visits the event
 * variant and calls the matching show overload. Each overload updates the view's remembered state
 * (texts, last status, state, prompt, percentages) and writes through line() or json(). line()
 * first ends a progress bar still on its line. The front end calls settled() after each event to
 * print a pending prompt, and finish() before writing its own lines.
 */
#include "app/ui/console/ConsoleView.h"

#include <algorithm>
#include <variant>

#include "app/CR88VANTA_DFUDlg.h"
#include "app/JsonLine.h"
#include "app/ProductConstants.h"
#include "app/TextEncoding.h"

namespace r88app {

namespace {

constexpr int kBarWidth = 40;

// Gives each state a fixed name for the JSON state events; any state not listed here comes out as
// other.
const char* stateName(int state) {
    switch (state) {
        case WaitingForDevice: return "waiting-for-device";
        case ReadyToUpdate: return "update-offered";
        case EnteringBootloader: return "entering-bootloader";
        case Transferring: return "transferring";
        case TransferComplete: return "restarting";
        case Finishing: return "finishing";
        case Succeeded: return "succeeded";
        case UpToDate: return "up-to-date";
        case Failed: return "failed";
        default: return "other";
    }
}

}  // namespace

ConsoleView::ConsoleView(std::ostream& out, Progress progress, bool prompts)
    : out_(out), progress_(progress), prompts_(prompts) {}

void ConsoleView::json(const std::string& objectLine) {
    out_ << objectLine;
    out_.flush();
}

void ConsoleView::line(const std::string& text) {
    // In JSON mode the front end's own notes become note events as well.
    if (isJson()) return json(JsonLine().add("event", "note").add("text", text).str());
    // A bar leaves the cursor at the end of its line, so a newline comes first to keep the text
    // off the bar.
    if (barDrawn_) {
        out_ << '\n';
        barDrawn_ = false;
    }
    out_ << text << '\n';
    out_.flush();
}

void ConsoleView::note(const std::string& text) { line(text); }

void ConsoleView::onDialogEvent(const DialogEvent& event) {
    std::visit([this](const auto& shown) { show(shown); }, event);
}

void ConsoleView::show(const DialogTexts& texts) {
    texts_ = texts;
    // JSON mode keeps the texts, which later prompts use, but prints none of them.
    if (isJson()) return;
    for (const std::string* text : {&texts.title, &texts.intro, &texts.warning}) line(*text);
    line(texts.releaseNotesCaption + ":");
    for (const std::string& note : texts.releaseNotes) line("  * " + note);
}

void ConsoleView::show(const DialogStatus& status) {
    // A status text equal to the previous one is not printed again.
    if (status.text != lastStatus_) {
        if (isJson()) {
            json(JsonLine().add("event", "status").add("text", status.text).str());
        } else {
            line(status.text);
        }
    }
    lastStatus_ = status.text;
}

void ConsoleView::show(const DialogStateChanged& change) {
    const int state = change.state;
    // A repeated state is ignored, so the prompt for it is not set a second time.
    if (state == state_) return;
    state_ = state;
    if (state == ReadyToUpdate) {
        prompt_ = Prompt::Start;
    } else if (state == Succeeded || state == UpToDate) {
        prompt_ = Prompt::Close;
    } else {
        prompt_ = Prompt::None;
    }
    const std::string& mouseFirmware = change.mouseFirmware;
    // Versions are reported only when the mouse's firmware is known and the update is offered or
    // not needed. Text mode names them only when the update is offered.
    const bool versionsKnown = (state == ReadyToUpdate || state == UpToDate) && !mouseFirmware.empty();
    if (isJson()) {
        json(JsonLine().add("event", "state").add("state", state).add("name", stateName(state)).str());
        if (versionsKnown) {
            json(JsonLine().add("event", "versions").add("mouse", mouseFirmware).add("package", kPackageVersion).str());
        }
        return;
    }
    if (versionsKnown && state == ReadyToUpdate) {
        line("Firmware on the mouse: " + TextEncoding::printable(mouseFirmware) +
             "; in this update: " + std::string(kPackageVersion));
    }
}

void ConsoleView::show(const DialogRestartPhase& restart) {
    if (restart.phase == DialogRestartPhase::WithNewFirmware && !isJson()) {
        line("Restarting the mouse with its new firmware...");
    }
}

void ConsoleView::show(const DialogAdvice& advice) {
    if (isJson()) return json(JsonLine().add("event", "advice").add("text", advice.text).str());
    line(advice.text);
}

void ConsoleView::askToStart() {
    // The list of release notes said it once among others; the question says it again.
    for (std::size_t i = 1; i < texts_.releaseNotes.size(); ++i) line(texts_.releaseNotes[i]);
    finish();
    // No newline follows, so the answer is typed on the same line as the question.
    out_ << "Start the update? [y/N] ";
    out_.flush();
}

void ConsoleView::settled() {
    if (prompt_ == Prompt::Start && prompts_ && !isJson()) {
        askToStart();
    } else if (prompt_ == Prompt::Close && prompts_ && !isJson()) {
        line("Press Enter to " + texts_.closeCaption + ".");
    }
    // A prompt is shown once, after the event that set it.
    prompt_ = Prompt::None;
}

void ConsoleView::show(const DialogTransferStarted& transfer) {
    // A later transfer sends the image again from its start.
    if (transfer.number > 1) {
        if (isJson()) {
            json(JsonLine().add("event", "transfer-restarted").str());
        } else {
            line("The transfer starts again from the beginning.");
        }
    }
    // Reset so that the first percentage of the new transfer is drawn even when it equals the last
    // one drawn before.
    transferPercent_ = -1;
}

void ConsoleView::show(const DialogProgress& progress) {
    if (progress.total == 0) return;
    // done is capped at total, so the percentage stays between 0 and 100; for example, 1500 done
    // of 4000 gives 37.
    const int percent = static_cast<int>(std::min(progress.done, progress.total) * 100 / progress.total);
    if (isJson()) {
        if (percent != jsonPercent_) json(JsonLine().add("event", "progress").add("percent", percent).str());
        jsonPercent_ = percent;
        return;
    }
    if (progress_ == Progress::Bar) {
        // An empty bar says nothing yet; it appears with the first progress.
        // A line in between ends the bar; the same percentage is not drawn again under it.
        if (percent != transferPercent_ && (percent > 0 || barDrawn_)) drawBar(percent);
        return;
    }
    // Rounds down to tens, so 37 gives 30. A step is printed only when it is above the highest
    // printed so far, which means 0 % is never printed and the percentage never goes back.
    const int step = percent / 10 * 10;
    if (step > highestPrinted_) {
        highestPrinted_ = step;
        line("Progress: " + std::to_string(step) + " %");
    }
}

void ConsoleView::drawBar(int percent) {
    // For example, 37 % fills 37*40/100 = 14 cells and leaves 26 dashes, with the number
    // right-aligned in three places.
    const int filled = percent * kBarWidth / 100;
    std::string bar = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                      std::string(static_cast<std::size_t>(kBarWidth - filled), '-') + "] ";
    const std::string number = std::to_string(percent);
    bar += std::string(3 - std::min<std::size_t>(3, number.size()), ' ') + number + " %";
    out_ << bar;
    out_.flush();
    barDrawn_ = true;
    transferPercent_ = percent;
}

void ConsoleView::finish() {
    // Nothing happens when no bar is on the line, so repeated calls add no blank lines.
    if (!barDrawn_) return;
    out_ << '\n';
    out_.flush();
    barDrawn_ = false;
}

}  // namespace r88app
