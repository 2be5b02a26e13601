#pragma once
// Comparison that treats A-Z and a-z as equal and every other byte as itself.

#include <string_view>

namespace r88app::platform {

class AsciiCase {
public:
    static bool equal(std::string_view a, std::string_view b);
};

}  // namespace r88app::platform
