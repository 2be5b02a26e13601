#pragma once
// The trace's debugger output: the process's one (the journal, and standard
// error in a verbose run or under a debugger), as UTF-8.

#include <string_view>

namespace r88app::platform {

class DebuggerOutput {
public:
    static void write(std::wstring_view text);
    // A verbose run: the trace shows on standard error too.
    static void alsoToStandardError();
};

}  // namespace r88app::platform
