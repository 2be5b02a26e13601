#pragma once
// What a dialog needs from the window system that shows it: timers, a message
// queue, and its controls by id. Implemented by the Qt window, the console
// front end and the virtual-clock test host.

#include <cstdint>
#include <string>

namespace r88app {

class CDialogEx;

class IDialogHost {
public:
    virtual ~IDialogHost() = default;

    // Every host call but postMessage is made on the dialog's own thread.
    // A running id is restarted with the new period.
    virtual void setTimer(std::uintptr_t id, unsigned periodMs) = 0;
    virtual void killTimer(std::uintptr_t id) = 0;
    // Any thread. Queued and handed to CDialogEx::OnMessage in order on the
    // dialog's thread.
    virtual void postMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;

    // controlId 0 is the dialog itself (its title).
    virtual void setControlText(int controlId, const std::wstring& text) = 0;
    virtual void showControl(int controlId, bool visible) = 0;
    virtual void setControlBold(int controlId) = 0;

    virtual void setProgressRange(int controlId, int low, int high) = 0;
    virtual void setProgressStep(int controlId, int step) = 0;
    virtual void setProgressPos(int controlId, int pos) = 0;
    virtual int progressPos(int controlId) = 0;

    virtual void addListLine(int controlId, const std::wstring& line) = 0;
    virtual void setListHorizontalExtent(int controlId, int pixels) = 0;

    // Ends the modal run of the dialog with result.
    virtual void endDialog(int result) = 0;
    // Asks the message loop to stop, as a quit message would.
    virtual void postQuitMessage(int exitCode) = 0;
};

}  // namespace r88app
