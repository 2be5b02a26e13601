#include "devio/log/xLog.h"

#include <cstdarg>
#include <cstdio>

namespace devio {

// Minimal body until the buffered writer lands: standard error only.
bool xLogPrint(const char* tag, unsigned level, const char* function, const char* format, ...) {
    if (level > 1) return true;
    std::va_list args;
    va_start(args, format);
    std::fprintf(stderr, "%s %s ", tag, function);
    std::vfprintf(stderr, format, args);
    va_end(args);
    return true;
}

bool xAssert(bool condition, const char* expression, const char* file, int line) {
    if (condition) return false;
    xLogPrint("xlog", 0, "devio::xAssert", "%s(%d): ASSERT FAILURE! Expression: %s\n", file, line,
              expression);
    return true;
}

}  // namespace devio
