#pragma once
// Ctrl+C, Ctrl+Break and closing the console window raise one auto-reset
// event, once per press, which the stop watcher waits on. One per process:
// the console's control handler has no context of its own.

#include <windows.h>

namespace r88app {

class ConsoleStopEvent {
public:
    ConsoleStopEvent();
    ~ConsoleStopEvent();
    ConsoleStopEvent(const ConsoleStopEvent&) = delete;
    ConsoleStopEvent& operator=(const ConsoleStopEvent&) = delete;

    HANDLE event() const { return event_; }
    // What the user did last, as the stop lines name it ("Ctrl+C").
    static const char* lastControlName();

private:
    static BOOL WINAPI onControl(DWORD type);
    HANDLE event_;
};

}  // namespace r88app
