#pragma once
// The dialog's host in a real Win32 dialog window: window timers, posted
// messages and the controls by id. Every call but postMessage is made on the
// window's thread, where the dialog runs as it would under the window system.

#include <windows.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>

#include "app/ui/IDialogControls.h"
#include "app/ui/IDialogHost.h"

namespace r88app {

class Win32DialogHost : public IDialogHost, public IDialogControls {
public:
    // Timers run timeScale times faster (simulated runs).
    explicit Win32DialogHost(double timeScale = 1.0) : timeScale_(timeScale) {}
    ~Win32DialogHost() override;

    void attach(HWND window) { window_.store(window); }
    void detach() { window_.store(nullptr); }
    HWND window() const { return window_.load(); }

    void setTimer(std::uintptr_t id, unsigned periodMs) override;
    void killTimer(std::uintptr_t id) override;
    void postMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void endDialog(int result) override;
    void postQuitMessage(int exitCode) override;

    void setControlText(int controlId, const std::string& text) override;
    void showControl(int controlId, bool visible) override;
    void setControlBold(int controlId) override;
    void setProgressRange(int controlId, int low, int high) override;
    void setProgressStep(int controlId, int step) override;
    void setProgressPos(int controlId, int pos) override;
    void addListLine(int controlId, const std::string& line) override;
    void setListHorizontalExtent(int controlId, int pixels) override;

    int progressPos(int controlId);
    // How far a progress bar is through its range, 0 to 100.
    int progressPercent(int controlId);

    // Posted dialog messages travel as kPostedMessage, one per queued
    // message, so that their numbers (WM_USER + n) never meet the dialog
    // manager's own (DM_SETDEFID is WM_USER + 1).
    static constexpr UINT kPostedMessage = WM_APP + 0x88;
    struct Posted {
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    std::optional<Posted> takePosted();

private:
    HWND item(int controlId) const;
    LRESULT send(int controlId, UINT message, WPARAM wParam, LPARAM lParam);

    const double timeScale_;
    std::atomic<HWND> window_{nullptr};
    HFONT boldFont_ = nullptr;  // lives as long as the dialog
    std::mutex postedMutex_;
    std::deque<Posted> posted_;
};

}  // namespace r88app
