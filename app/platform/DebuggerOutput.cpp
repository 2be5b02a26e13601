/*
 * Converts wide trace text to UTF-8 and hands it, along with the verbose switch, to the device
 * library's process-wide debugger output.
 */
#include "app/platform/DebuggerOutput.h"

#include "app/TextEncoding.h"
#include "devio/platform/DebuggerOutput.h"

namespace r88app::platform {

void DebuggerOutput::write(std::wstring_view text) {
    devio::platform::DebuggerOutput::write(TextEncoding::toUtf8(text));
}

void DebuggerOutput::alsoToStandardError() { devio::platform::DebuggerOutput::alsoToStandardError(); }

}  // namespace r88app::platform
