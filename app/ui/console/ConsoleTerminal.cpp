/*
 * Tells whether standard input and standard output are terminals by calling isatty on their
 * descriptors.
 */
#include "app/ui/console/ConsoleTerminal.h"

#include <unistd.h>

namespace r88app {

bool ConsoleTerminal::inputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool ConsoleTerminal::outputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace r88app
