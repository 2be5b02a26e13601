#pragma once
// Where the trace goes when no debugger is attached: standard error, UTF-8.

#include <string_view>

namespace r88app::platform {

class DebuggerOutput {
public:
    static void write(std::wstring_view text);
};

}  // namespace r88app::platform
