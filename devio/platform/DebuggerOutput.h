#pragma once
// The process's debugger output, which the application trace and xLog's
// debugger bit write to. The host implementation decides where that is; on
// Linux the systemd journal (priority debug, identified by the program's
// name), and standard error too when asked or when a debugger is attached.
// A person's terminal then shows the program's own texts only.

#include <string_view>

namespace devio::platform {

class DebuggerOutput {
public:
    // One line (or a few), UTF-8; a trailing line feed is not needed.
    static void write(std::string_view text);
    // Also write to standard error from now on (a verbose run).
    static void alsoToStandardError();
    static bool toStandardError();
};

}  // namespace devio::platform
