#include "app/ui/CDialogEx.h"

namespace r88app {

void CDialogEx::SetTimer(std::uintptr_t id, unsigned periodMs) {
    if (host_ != nullptr) host_->setTimer(id, periodMs);
}

void CDialogEx::KillTimer(std::uintptr_t id) {
    if (host_ != nullptr) host_->killTimer(id);
}

void CDialogEx::PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (host_ != nullptr) host_->postMessage(message, wParam, lParam);
}

void CDialogEx::SetWindowText(const std::wstring& text) { SetDlgItemText(0, text); }

void CDialogEx::SetDlgItemText(int controlId, const std::wstring& text) {
    if (host_ != nullptr) host_->setControlText(controlId, text);
}

void CDialogEx::ShowDlgItem(int controlId, bool visible) {
    if (host_ != nullptr) host_->showControl(controlId, visible);
}

void CDialogEx::SetDlgItemBold(int controlId) {
    if (host_ != nullptr) host_->setControlBold(controlId);
}

std::intptr_t CDialogEx::SendDlgItemMessage(int controlId, unsigned message, std::uintptr_t wParam,
                                            std::intptr_t lParam) {
    if (host_ == nullptr) return 0;
    switch (message) {
        case PBM_SETRANGE32:
            host_->setProgressRange(controlId, static_cast<int>(wParam), static_cast<int>(lParam));
            return 0;
        case PBM_SETSTEP:
            host_->setProgressStep(controlId, static_cast<int>(wParam));
            return 0;
        case PBM_SETPOS: {
            const int previous = host_->progressPos(controlId);
            host_->setProgressPos(controlId, static_cast<int>(wParam));
            return previous;
        }
        case PBM_GETPOS:
            return host_->progressPos(controlId);
        case LB_SETHORIZONTALEXTENT:
            host_->setListHorizontalExtent(controlId, static_cast<int>(wParam));
            return 0;
        default:
            return 0;
    }
}

void CDialogEx::AddListLine(int controlId, const std::wstring& line) {
    if (host_ != nullptr) host_->addListLine(controlId, line);
}

void CDialogEx::EndDialog(int result) {
    if (host_ != nullptr) host_->endDialog(result);
}

void CDialogEx::PostQuitMessage(int exitCode) {
    if (host_ != nullptr) host_->postQuitMessage(exitCode);
}

}  // namespace r88app
