#include "app/ui/console/ConsoleTerminal.h"

#include <windows.h>

namespace r88app {

namespace {

// A console, not a file, a pipe or the NUL device (which _isatty counts as a terminal).
bool isConsole(DWORD which) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(which), &mode) != FALSE;
}

}  // namespace

bool ConsoleTerminal::inputIsTerminal() { return isConsole(STD_INPUT_HANDLE); }

bool ConsoleTerminal::outputIsTerminal() { return isConsole(STD_OUTPUT_HANDLE); }

}  // namespace r88app
