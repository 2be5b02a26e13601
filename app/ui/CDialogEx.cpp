/*
 * Routes each call to the host or the controls and skips it when either is absent, so a dialog can
 * run with no window or even no host. Visibility and progress positions are also kept here, so
 * IsDlgItemVisible and PBM_GETPOS answer alike with or without controls.
 */
#include "app/ui/CDialogEx.h"

#include <algorithm>

namespace r88app {

bool CDialogEx::IsDlgItemVisible(int controlId) const {
    // An id never shown or laid out reads as hidden.
    auto it = visible_.find(controlId);
    return it != visible_.end() && it->second;
}

void CDialogEx::SetTimer(std::uintptr_t id, unsigned periodMs) {
    if (host_ != nullptr) host_->setTimer(id, periodMs);
}

void CDialogEx::KillTimer(std::uintptr_t id) {
    if (host_ != nullptr) host_->killTimer(id);
}

void CDialogEx::PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (host_ != nullptr) host_->postMessage(message, wParam, lParam);
}

// Control id 0 stands for the dialog's own title.
void CDialogEx::SetWindowText(const std::string& text) { SetDlgItemText(0, text); }

void CDialogEx::SetDlgItemText(int controlId, const std::string& text) {
    if (controls_ != nullptr) controls_->setControlText(controlId, text);
}

void CDialogEx::ShowDlgItem(int controlId, bool visible) {
    visible_[controlId] = visible;
    if (controls_ != nullptr) controls_->showControl(controlId, visible);
}

void CDialogEx::SetDlgItemBold(int controlId) {
    if (controls_ != nullptr) controls_->setControlBold(controlId);
}

std::intptr_t CDialogEx::SendDlgItemMessage(int controlId, unsigned message, std::uintptr_t wParam,
                                            std::intptr_t lParam) {
    // The first message for any id creates its bar, with range 0 to 100 and position 0.
    ProgressBar& bar = bars_[controlId];
    switch (message) {
        case PBM_SETRANGE32:
            bar.low = static_cast<int>(wParam);
            // A high below low is raised to it, so (50, 10) becomes 50 to 50 and the position is
            // pulled in; the controls still get the raw pair.
            bar.high = std::max(bar.low, static_cast<int>(lParam));
            bar.pos = std::clamp(bar.pos, bar.low, bar.high);
            if (controls_ != nullptr) controls_->setProgressRange(controlId, static_cast<int>(wParam), static_cast<int>(lParam));
            return 0;
        case PBM_SETSTEP:
            if (controls_ != nullptr) controls_->setProgressStep(controlId, static_cast<int>(wParam));
            return 0;
        case PBM_SETPOS: {
            const int previous = bar.pos;
            // With range 0 to 100 and the bar at 30, SETPOS 150 stores 100 and returns 30, while
            // the controls get 150 as asked.
            bar.pos = std::clamp(static_cast<int>(wParam), bar.low, bar.high);
            if (controls_ != nullptr) controls_->setProgressPos(controlId, static_cast<int>(wParam));
            return previous;
        }
        case PBM_GETPOS:
            return bar.pos;
        case LB_SETHORIZONTALEXTENT:
            if (controls_ != nullptr) controls_->setListHorizontalExtent(controlId, static_cast<int>(wParam));
            return 0;
        default:
            return 0;
    }
}

void CDialogEx::AddListLine(int controlId, const std::string& line) {
    if (controls_ != nullptr) controls_->addListLine(controlId, line);
}

void CDialogEx::EndDialog(int result) {
    if (host_ != nullptr) host_->endDialog(result);
}

void CDialogEx::PostQuitMessage(int exitCode) {
    if (host_ != nullptr) host_->postQuitMessage(exitCode);
}

}  // namespace r88app
