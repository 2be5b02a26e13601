#include "app/ui/win32/Win32DialogHost.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "devio/platform/WideText.h"

namespace r88app {

Win32DialogHost::~Win32DialogHost() {
    if (boldFont_ != nullptr) ::DeleteObject(boldFont_);
}

HWND Win32DialogHost::item(int controlId) const {
    HWND window = window_.load();
    if (window == nullptr) return nullptr;
    return controlId == 0 ? window : ::GetDlgItem(window, controlId);
}

LRESULT Win32DialogHost::send(int controlId, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = item(controlId);
    return control == nullptr ? 0 : ::SendMessageW(control, message, wParam, lParam);
}

void Win32DialogHost::setTimer(std::uintptr_t id, unsigned periodMs) {
    const double scaled = std::max(1.0, std::round(periodMs / timeScale_));
    if (HWND window = window_.load()) ::SetTimer(window, id, static_cast<UINT>(scaled), nullptr);
}

void Win32DialogHost::killTimer(std::uintptr_t id) {
    if (HWND window = window_.load()) ::KillTimer(window, id);
}

void Win32DialogHost::postMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    HWND window = window_.load();
    // Posted after the window is gone: nobody is left to handle it.
    if (window == nullptr) return;
    {
        std::lock_guard lock(postedMutex_);
        posted_.push_back({message, wParam, lParam});
    }
    ::PostMessageW(window, kPostedMessage, 0, 0);
}

std::optional<Win32DialogHost::Posted> Win32DialogHost::takePosted() {
    std::lock_guard lock(postedMutex_);
    if (posted_.empty()) return std::nullopt;
    Posted next = posted_.front();
    posted_.pop_front();
    return next;
}

void Win32DialogHost::setControlText(int controlId, const std::string& text) {
    if (HWND control = item(controlId)) ::SetWindowTextW(control, devio::platform::WideText::fromUtf8(text).c_str());
}

void Win32DialogHost::showControl(int controlId, bool visible) {
    if (HWND control = item(controlId)) ::ShowWindow(control, visible ? SW_SHOW : SW_HIDE);
}

void Win32DialogHost::setControlBold(int controlId) {
    HWND control = item(controlId);
    if (control == nullptr) return;
    auto font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    LOGFONTW description{};
    if (font == nullptr || ::GetObjectW(font, sizeof description, &description) != sizeof description) return;
    description.lfWeight = FW_BOLD;
    HFONT bold = ::CreateFontIndirectW(&description);
    if (bold == nullptr) return;
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(bold), TRUE);
    if (boldFont_ != nullptr) ::DeleteObject(boldFont_);
    boldFont_ = bold;
}

void Win32DialogHost::setProgressRange(int controlId, int low, int high) { send(controlId, PBM_SETRANGE32, low, high); }

void Win32DialogHost::setProgressStep(int controlId, int step) { send(controlId, PBM_SETSTEP, step, 0); }

void Win32DialogHost::setProgressPos(int controlId, int pos) { send(controlId, PBM_SETPOS, pos, 0); }

int Win32DialogHost::progressPos(int controlId) { return static_cast<int>(send(controlId, PBM_GETPOS, 0, 0)); }

int Win32DialogHost::progressPercent(int controlId) {
    PBRANGE range{};
    send(controlId, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    const long long span = static_cast<long long>(range.iHigh) - range.iLow;
    if (span <= 0) return 0;
    const long long done = static_cast<long long>(progressPos(controlId)) - range.iLow;
    return static_cast<int>(std::clamp<long long>(done * 100 / span, 0, 100));
}

void Win32DialogHost::addListLine(int controlId, const std::string& line) {
    const std::wstring wide = devio::platform::WideText::fromUtf8(line);
    send(controlId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

void Win32DialogHost::setListHorizontalExtent(int controlId, int pixels) {
    send(controlId, LB_SETHORIZONTALEXTENT, pixels, 0);
}

void Win32DialogHost::endDialog(int result) {
    if (HWND window = window_.load()) ::EndDialog(window, result);
}

void Win32DialogHost::postQuitMessage(int exitCode) { ::PostQuitMessage(exitCode); }

}  // namespace r88app
