/*
 * Routes Ctrl+C, Ctrl+Break and console close to one auto-reset event through a process-wide
 * atomic handle, and remembers which of them came last for the stop lines.
 */
#include "app/ui/console/windows/ConsoleStopEvent.h"

#include <atomic>

namespace r88app {

namespace {

std::atomic<HANDLE>& current() {
    // The handler gets no context argument, so it reaches the event only through this static.
    static std::atomic<HANDLE> event{nullptr};
    return event;
}

std::atomic<DWORD>& lastControl() {
    // Starts as Ctrl+C, so a name asked for before any control event reads "Ctrl+C".
    static std::atomic<DWORD> type{CTRL_C_EVENT};
    return type;
}

}  // namespace

ConsoleStopEvent::ConsoleStopEvent() : event_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    current().store(event_);
    ::SetConsoleCtrlHandler(&ConsoleStopEvent::onControl, TRUE);
}

ConsoleStopEvent::~ConsoleStopEvent() {
    ::SetConsoleCtrlHandler(&ConsoleStopEvent::onControl, FALSE);
    current().store(nullptr);
    if (event_ != nullptr) ::CloseHandle(event_);
}

BOOL WINAPI ConsoleStopEvent::onControl(DWORD type) {
    HANDLE event = current().load();
    // Returning FALSE passes the event on to the next handler, by default the one that ends the
    // process.
    if (event == nullptr) return FALSE;
    // Logoff and shutdown reach services only; for a console program they end it as before.
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
    lastControl().store(type);
    ::SetEvent(event);
    // TRUE marks the event handled, so the default handler does not end the process.
    return TRUE;
}

const char* ConsoleStopEvent::lastControlName() {
    switch (lastControl().load()) {
        case CTRL_BREAK_EVENT:
            return "Ctrl+Break";
        case CTRL_CLOSE_EVENT:
            return "a request to close the console";
        default:
            return "Ctrl+C";
    }
}

}  // namespace r88app
