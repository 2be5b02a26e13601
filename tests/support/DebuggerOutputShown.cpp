// Linked into every test program: the debugger output shows on standard
// error, as in a verbose run, because many tests read the application trace
// and the library's log lines there. The updater's own default (journal only)
// is checked by running the built program in a terminal.

#include "devio/platform/DebuggerOutput.h"

namespace {

[[maybe_unused]] const bool g_shown = (devio::platform::DebuggerOutput::alsoToStandardError(), true);

}  // namespace
