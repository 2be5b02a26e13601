#pragma once
// Passes a stop request (Ctrl+C, closing the console) on to the console
// loop by the rule every front end follows (AutoPilot::onStop): while the
// mouse is being updated a first request waits for the outcome, with a line
// saying so, and a second one stops the update itself at once, with a line
// saying what that leaves.

#include <windows.h>

#include <functional>
#include <ostream>
#include <thread>

namespace r88app {

class DeferredStop {
public:
    // request: raised by the console's control handler, once per press.
    // state: the dialog's state, read from any thread. abandon: ends the held
    // device's exchanges, from any thread (a forced stop).
    DeferredStop(HANDLE request, std::function<int()> state, std::function<void()> abandon, std::ostream& err);
    ~DeferredStop();
    DeferredStop(const DeferredStop&) = delete;
    DeferredStop& operator=(const DeferredStop&) = delete;

    // What the console loop waits on.
    HANDLE loopStop() const { return loopStop_; }

private:
    void watch();

    const HANDLE request_;
    const std::function<int()> state_;
    const std::function<void()> abandon_;
    std::ostream& err_;
    HANDLE loopStop_;
    HANDLE done_;
    std::thread watcher_;
};

}  // namespace r88app
