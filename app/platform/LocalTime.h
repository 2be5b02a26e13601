#pragma once
// The wall-clock time of the local time zone, formatted for the trace header.

#include <string>

namespace r88app::platform {

class LocalTime {
public:
    // strftime-style format; an empty string when the time cannot be read.
    static std::string formatNow(const char* format);
};

}  // namespace r88app::platform
