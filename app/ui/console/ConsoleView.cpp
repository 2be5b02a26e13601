#include "app/ui/console/ConsoleView.h"

#include <algorithm>

#include "app/DialogTemplate.h"
#include "app/TextEncoding.h"

namespace r88app {

namespace {

constexpr int kBarWidth = 40;

}  // namespace

ConsoleView::ConsoleView(std::ostream& out, Progress progress, bool prompts)
    : out_(out), progress_(progress), prompts_(prompts) {}

void ConsoleView::line(const std::string& text) {
    if (barDrawn_) {
        out_ << '\n';
        barDrawn_ = false;
        barPercent_ = -1;
    }
    out_ << text << '\n';
    out_.flush();
}

void ConsoleView::note(const std::string& text) { line(text); }

void ConsoleView::textChanged(int controlId, const std::wstring& text) {
    const std::string utf8 = TextEncoding::toUtf8(text);
    texts_[controlId] = utf8;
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

void ConsoleView::settled() {
    if (promptFor_ != 0 && prompts_) line("Press Enter to " + texts_[promptFor_] + ".");
    promptFor_ = 0;
}

void ConsoleView::listLineAdded(const std::wstring& text) { line("  " + TextEncoding::toUtf8(text)); }

void ConsoleView::progressRangeSet(int low, int high) {
    // Each transfer sets the range; a second one means the image is sent again from its start.
    if (transferSeen_) line("The transfer starts again from the beginning.");
    transferSeen_ = true;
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
    if (progress_ == Progress::Bar) {
        // An empty bar says nothing yet; it appears with the first progress.
        if (progressVisible_ && percent != barPercent_ && (percent > 0 || barDrawn_)) drawBar(percent);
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
    barPercent_ = percent;
}

void ConsoleView::finish() {
    if (!barDrawn_) return;
    out_ << '\n';
    out_.flush();
    barDrawn_ = false;
    barPercent_ = -1;
}

}  // namespace r88app
