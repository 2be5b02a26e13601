#pragma once
// What a dialog needs from the window system that runs it: timers, a message
// queue, and ending its run. What it draws goes to IDialogControls, which a
// front end that shows the dialog without a window does not have.

#include <cstdint>

namespace r88app {

class IDialogHost {
public:
    virtual ~IDialogHost() = default;

    // Every call but postMessage is made on the dialog's own thread.
    // A running id is restarted with the new period.
    virtual void setTimer(std::uintptr_t id, unsigned periodMs) = 0;
    virtual void killTimer(std::uintptr_t id) = 0;
    // Any thread. Queued and handed to CDialogEx::OnMessage in order on the
    // dialog's thread.
    virtual void postMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;

    // Ends the modal run of the dialog with result.
    virtual void endDialog(int result) = 0;
    // Asks the message loop to stop, as a quit message would.
    virtual void postQuitMessage(int exitCode) = 0;
};

}  // namespace r88app
