#include "app/platform/DebuggerOutput.h"

#include "app/TextEncoding.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace r88app::platform {

void DebuggerOutput::write(std::wstring_view text) {
    const std::string bytes = TextEncoding::toUtf8(text);
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere to report a failed trace
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace r88app::platform
