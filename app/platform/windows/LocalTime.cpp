#include "app/platform/LocalTime.h"

#include <ctime>
#include <cwchar>

namespace r88app::platform {

std::wstring LocalTime::formatNow(const wchar_t* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_s(&local, &now) != 0) return {};
    wchar_t buffer[128];
    const std::size_t n = std::wcsftime(buffer, sizeof buffer / sizeof buffer[0], format, &local);
    return std::wstring(buffer, n);
}

}  // namespace r88app::platform
