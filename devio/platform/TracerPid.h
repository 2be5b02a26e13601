#pragma once
// Reads /proc/<pid>/status text: whether a debugger (any tracer) is attached.

#include <string_view>

namespace devio::platform {

class TracerPid {
public:
    // True when the "TracerPid:" field holds a number other than 0; a text
    // without the field, or with a value that is not a number, says no.
    static bool attached(std::string_view statusText);
};

}  // namespace devio::platform
