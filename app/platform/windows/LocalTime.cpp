/*
 * Formats the current local time with strftime; empty when the local conversion fails.
 */
#include "app/platform/LocalTime.h"

#include <ctime>

namespace r88app::platform {

std::string LocalTime::formatNow(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_s(&local, &now) != 0) return {};
    char buffer[128];
    // strftime gives 0 when the text exceeds 128 bytes, yielding an empty string.
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, n);
}

}  // namespace r88app::platform
