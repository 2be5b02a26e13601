#pragma once
// The start-up flags and the parser of the command line's slash options.

namespace r88app {

// Only ever set to true.
extern bool g_force;      // offer the update whatever the mouse's version
extern bool g_logToFile;  // open the trace file when the dialog is made

// "/FORCE", "/LOG" (whole argument, ASCII case ignored) and "/FORCEDIR=<x>"
// anywhere in an argument with at least one character after it. Anything
// else is ignored. False only when there is no argument vector or count is 0.
// The arguments are UTF-8.
bool ParseCommandLine(int count, const char* const* arguments);

}  // namespace r88app
