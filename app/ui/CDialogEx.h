#pragma once
// A small dialog base in the manner of the classic dialog classes: timers by
// id, posted messages, controls by id, progress-bar and list-box messages.
// The host renders and forwards; the derived class holds the behaviour.

#include <cstdint>
#include <map>
#include <string>

#include "app/ui/IDialogControls.h"
#include "app/ui/IDialogHost.h"

namespace r88app {

inline constexpr unsigned WM_USER = 0x0400;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Progress-bar and list-box messages understood by SendDlgItemMessage.
inline constexpr unsigned PBM_SETPOS = 1026;
inline constexpr unsigned PBM_SETSTEP = 1028;
inline constexpr unsigned PBM_SETRANGE32 = 1030;
inline constexpr unsigned PBM_GETPOS = 1032;
inline constexpr unsigned LB_ADDSTRING = 0x0180;
inline constexpr unsigned LB_SETHORIZONTALEXTENT = 0x0194;

class CDialogEx {
public:
    explicit CDialogEx(int templateId) : templateId_(templateId) {}
    virtual ~CDialogEx() = default;
    CDialogEx(const CDialogEx&) = delete;
    CDialogEx& operator=(const CDialogEx&) = delete;

    // The host attaches itself before it calls OnInitDialog; controls is
    // null when the dialog is shown without a window (a terminal).
    void AttachHost(IDialogHost* host, IDialogControls* controls) {
        host_ = host;
        controls_ = controls;
    }
    int TemplateId() const { return templateId_; }

    // Whether a control is shown, as the dialog last set it (or the template
    // laid it out). Dialog's thread.
    bool IsDlgItemVisible(int controlId) const;

    // Called by the host on the dialog's thread.
    virtual bool OnInitDialog() { return true; }
    virtual void OnTimer(std::uintptr_t /*id*/) {}
    // A posted message; returns false when the dialog does not handle it.
    virtual bool OnMessage(unsigned /*message*/, std::uintptr_t /*wParam*/, std::intptr_t /*lParam*/) {
        return false;
    }
    // A button was clicked.
    virtual void OnCommand(int /*controlId*/) {}
    // Enter.
    virtual void OnOK() { EndDialog(IDOK); }
    // Esc.
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // The window's close box.
    virtual void OnClose() { OnCancel(); }

protected:
    void SetTimer(std::uintptr_t id, unsigned periodMs);
    void KillTimer(std::uintptr_t id);
    // Safe from any thread.
    void PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam = 0);
    void SetWindowText(const std::string& text);
    void SetDlgItemText(int controlId, const std::string& text);
    void ShowDlgItem(int controlId, bool visible);
    void SetDlgItemBold(int controlId);
    // Progress-bar and list-box messages; anything else returns 0.
    std::intptr_t SendDlgItemMessage(int controlId, unsigned message, std::uintptr_t wParam,
                                     std::intptr_t lParam);
    void AddListLine(int controlId, const std::string& line);
    void EndDialog(int result);
    void PostQuitMessage(int exitCode);
    // Before the host attaches: how the template lays a control out.
    void SetInitialVisibility(int controlId, bool visible) { visible_[controlId] = visible; }

private:
    // What a progress bar answers: its own position, kept within its range.
    struct ProgressBar {
        int low = 0;
        int high = 100;
        int pos = 0;
    };

    int templateId_;
    IDialogHost* host_ = nullptr;
    IDialogControls* controls_ = nullptr;
    std::map<int, bool> visible_;
    std::map<int, ProgressBar> bars_;
};

}  // namespace r88app
