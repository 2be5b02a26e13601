#include "app/ui/console/windows/ConsoleStopEvent.h"

#include <atomic>

namespace r88app {

namespace {

std::atomic<HANDLE>& current() {
    static std::atomic<HANDLE> event{nullptr};
    return event;
}

}  // namespace

ConsoleStopEvent::ConsoleStopEvent() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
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
    if (event == nullptr) return FALSE;
    // Logoff and shutdown reach services only; for a console program they end it as before.
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
    ::SetEvent(event);
    return TRUE;
}

}  // namespace r88app
