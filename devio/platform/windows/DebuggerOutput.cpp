/*
 * Routes trace text to two sinks held by one DebugOutputRoute: the debugger, which gets the UTF-8
 * text widened for OutputDebugStringW, and the process's standard error handle, which gets the
 * bytes unchanged. The three public methods only forward to that shared route.
 */
#include "devio/platform/DebuggerOutput.h"

#include <windows.h>

#include <string>

#include "devio/platform/DebugOutputRoute.h"
#include "devio/platform/WideText.h"

namespace devio::platform {

namespace {

void toDebugger(std::string_view line) {
    if (line.empty()) return;
    ::OutputDebugStringW(WideText::fromUtf8(line).c_str());
}

void toStandardErrorStream(std::string_view line) {
    HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    // A process with no standard error stream drops the text.
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
    DWORD put = 0;
    ::WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
}

// Never destroyed: threads and static destructors may trace until the very end.
DebugOutputRoute& route() {
    static DebugOutputRoute* const instance = new DebugOutputRoute(&toDebugger, &toStandardErrorStream);
    return *instance;
}

}  // namespace

void DebuggerOutput::write(std::string_view text) { route().write(text); }

void DebuggerOutput::alsoToStandardError() { route().alsoToStandardError(); }

bool DebuggerOutput::toStandardError() { return route().toStandardError(); }

}  // namespace devio::platform
