#pragma once
// Passes a stop request (Ctrl+C, closing the console) on to the console
// loop, but not while the mouse is being updated: from Start until the
// outcome, stopping would leave it in its bootloader or half written. The
// request then waits for the outcome.

#include <windows.h>

#include <functional>
#include <ostream>
#include <thread>

namespace r88app {

class DeferredStop {
public:
    // request: raised by the console's control handler. state: the dialog's
    // state, read from any thread.
    DeferredStop(HANDLE request, std::function<int()> state, std::ostream& err);
    ~DeferredStop();
    DeferredStop(const DeferredStop&) = delete;
    DeferredStop& operator=(const DeferredStop&) = delete;

    // What the console loop waits on.
    HANDLE loopStop() const { return loopStop_; }

private:
    void watch();

    const HANDLE request_;
    const std::function<int()> state_;
    std::ostream& err_;
    HANDLE loopStop_;
    HANDLE done_;
    std::thread watcher_;
};

}  // namespace r88app
