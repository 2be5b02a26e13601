/*
 * Carries the dialog's control calls to the window. Each call finds its control by id through
 * item, which returns null once the window is detached; calls made then do nothing and queries
 * read 0. The status control is handled apart: its text is kept in status_ and shown with the
 * StatusNote line under it. That is why setControlText, setNote, noteStopDeferred and
 * onDialogEvent all redraw it through showStatus. The host also owns the bold font it creates and
 * records whether the dialog was ended.
 */
#include "app/ui/win32/Win32DialogHost.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include "devio/platform/WideText.h"

namespace r88app {

Win32DialogHost::~Win32DialogHost() {
    // Only the latest bold font is still alive at this point; setControlBold frees each earlier
    // one.
    if (boldFont_ != nullptr) ::DeleteObject(boldFont_);
}

HWND Win32DialogHost::item(int controlId) const {
    HWND window = window_.load();
    if (window == nullptr) return nullptr;
    // Id 0 stands for the dialog window itself.
    return controlId == 0 ? window : ::GetDlgItem(window, controlId);
}

LRESULT Win32DialogHost::send(int controlId, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = item(controlId);
    return control == nullptr ? 0 : ::SendMessageW(control, message, wParam, lParam);
}

void Win32DialogHost::setControlText(int controlId, const std::string& text) {
    // The text is stored first so that a later note change can redraw it with the note under it.
    if (controlId == statusControl_) {
        status_ = text;
        showStatus();
        return;
    }
    if (HWND control = item(controlId)) ::SetWindowTextW(control, devio::platform::WideText::fromUtf8(text).c_str());
}

void Win32DialogHost::showStatus() {
    // CRLF is used because a Win32 static control breaks lines there.
    const std::string text = note_.under(status_, "\r\n");
    if (HWND control = item(statusControl_)) ::SetWindowTextW(control, devio::platform::WideText::fromUtf8(text).c_str());
}

void Win32DialogHost::onDialogEvent(const DialogEvent& event) {
    // The shown state is updated from each DialogStateChanged before the note handles the same
    // event.
    if (const auto* changed = std::get_if<DialogStateChanged>(&event)) shownState_ = changed->state;
    if (note_.onDialogEvent(event)) showStatus();
}

void Win32DialogHost::setNote(const std::string& note) {
    if (note_.set(note)) showStatus();
}

void Win32DialogHost::noteStopDeferred() {
    if (note_.stopDeferred()) showStatus();
}

void Win32DialogHost::showControl(int controlId, bool visible) {
    if (HWND control = item(controlId)) ::ShowWindow(control, visible ? SW_SHOW : SW_HIDE);
}

void Win32DialogHost::setControlBold(int controlId) {
    HWND control = item(controlId);
    if (control == nullptr) return;
    auto font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    LOGFONTW description{};
    // Without a font, or without a complete LOGFONTW, the control is left unchanged.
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
    // The span is computed in 64 bits so an extreme range cannot overflow; an empty or reversed
    // range gives 0. Example: range 10..60 at position 35 gives 25*100/50 = 50, and a position
    // outside the range clamps to 0 or 100.
    const long long span = static_cast<long long>(range.iHigh) - range.iLow;
    if (span <= 0) return 0;
    const long long done = static_cast<long long>(progressPos(controlId)) - range.iLow;
    return static_cast<int>(std::clamp<long long>(done * 100 / span, 0, 100));
}

void Win32DialogHost::addListLine(int controlId, const std::string& line) {
    const std::wstring wide = devio::platform::WideText::fromUtf8(line);
    // SendMessageW returns only after the list box has handled the message, so wide only needs to
    // live through this call.
    send(controlId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

void Win32DialogHost::setListHorizontalExtent(int controlId, int pixels) {
    send(controlId, LB_SETHORIZONTALEXTENT, pixels, 0);
}

void Win32DialogHost::endDialog(int result) {
    // ended_ is set even when no window is attached, so ended() still reports the end.
    ended_ = true;
    if (HWND window = window_.load()) ::EndDialog(window, result);
}

void Win32DialogHost::postQuitMessage(int exitCode) {
    // As in endDialog, ended_ is recorded before the quit message is posted.
    ended_ = true;
    ::PostQuitMessage(exitCode);
}

}  // namespace r88app
