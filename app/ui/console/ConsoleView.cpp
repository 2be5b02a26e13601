#include "app/ui/console/ConsoleView.h"

#include <algorithm>

#include "app/CR88VANTA_DFUDlg.h"
#include "app/DialogTemplate.h"
#include "app/LoadDialogString.h"
#include "app/ProductConstants.h"
#include "app/TextEncoding.h"
#include "devio/platform/WideText.h"
#include "app/JsonLine.h"

namespace r88app {

namespace {

constexpr int kBarWidth = 40;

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
    if (isJson()) return json(JsonLine().add("event", "note").add("text", text).str());
    if (barDrawn_) {
        out_ << '\n';
        barDrawn_ = false;
    }
    out_ << text << '\n';
    out_.flush();
}

void ConsoleView::note(const std::string& text) { line(text); }

void ConsoleView::textChanged(int controlId, const std::wstring& text) {
    const std::string utf8 = devio::platform::WideText::toUtf8(text);
    texts_[controlId] = utf8;
    if (isJson()) {
        if (controlId == IDC_STATUS && utf8 != lastStatus_) json(JsonLine().add("event", "status").add("text", utf8).str());
        if (controlId == IDC_STATUS) lastStatus_ = utf8;
        return;
    }
    switch (controlId) {
        case kDialogItself:
        case IDC_INTRO:
        case IDC_WARNING:
            line(utf8);
            break;
        case IDC_RELEASE_NOTES_CAPTION:
            line(utf8 + ":");
            break;
        case IDC_STATUS:
            if (utf8 != lastStatus_) line(utf8);
            lastStatus_ = utf8;
            break;
        default:
            break;  // button captions are shown with their prompt
    }
}

void ConsoleView::visibilityChanged(int controlId, bool visible) {
    if (controlId == IDC_PROGRESS) {
        progressVisible_ = visible;
        if (!visible && barDrawn_) finish();
        return;
    }
    if (controlId != IDC_START && controlId != IDC_CLOSE) return;
    if (visible) {
        promptFor_ = controlId;
    } else if (promptFor_ == controlId) {
        promptFor_ = 0;
    }
}

void ConsoleView::dialogState(int state, const std::string& mouseFirmware) {
    if (state == state_) return;
    state_ = state;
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
    if (state == TransferComplete) line("Restarting the mouse with its new firmware...");
}

void ConsoleView::askToStart() {
    // The list of release notes said it once among others; the question says it again.
    for (int id : {IDS_RELEASE_NOTE_2, IDS_RELEASE_NOTE_3}) line(devio::platform::WideText::toUtf8(LoadDialogString(id)));
    finish();
    out_ << "Start the update? [y/N] ";
    out_.flush();
}

void ConsoleView::settled() {
    if (promptFor_ == IDC_START && prompts_ && !isJson()) {
        askToStart();
    } else if (promptFor_ != 0 && prompts_ && !isJson()) {
        line("Press Enter to " + texts_[promptFor_] + ".");
    }
    promptFor_ = 0;
}

void ConsoleView::listLineAdded(const std::wstring& text) {
    if (!isJson()) line("  " + devio::platform::WideText::toUtf8(text));
}

void ConsoleView::progressRangeSet(int low, int high) {
    // Each transfer sets the range; a second one means the image is sent again from its start.
    if (transferSeen_) {
        if (isJson()) {
            json(JsonLine().add("event", "transfer-restarted").str());
        } else {
            line("The transfer starts again from the beginning.");
        }
    }
    transferSeen_ = true;
    transferPercent_ = -1;
    low_ = low;
    high_ = high;
}

int ConsoleView::percentOf(int pos) const {
    if (high_ <= low_) return -1;
    const long long done = std::clamp<long long>(pos, low_, high_) - low_;
    return static_cast<int>(done * 100 / (high_ - low_));
}

void ConsoleView::progressMoved(int pos) {
    const int percent = percentOf(pos);
    if (percent < 0) return;
    if (isJson()) {
        if (percent != jsonPercent_) json(JsonLine().add("event", "progress").add("percent", percent).str());
        jsonPercent_ = percent;
        return;
    }
    if (progress_ == Progress::Bar) {
        // An empty bar says nothing yet; it appears with the first progress.
        // A line in between ends the bar; the same percentage is not drawn again under it.
        if (progressVisible_ && percent != transferPercent_ && (percent > 0 || barDrawn_)) drawBar(percent);
        return;
    }
    const int step = percent / 10 * 10;
    if (step > highestPrinted_) {
        highestPrinted_ = step;
        line("Progress: " + std::to_string(step) + " %");
    }
}

void ConsoleView::drawBar(int percent) {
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
    if (!barDrawn_) return;
    out_ << '\n';
    out_.flush();
    barDrawn_ = false;
}

}  // namespace r88app
