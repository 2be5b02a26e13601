#pragma once
// The answer typed at the terminal's "[y/N]" question.

#include <string_view>

namespace r88app {

class ConsoleAnswer {
public:
    // Only "y" or "yes", in any letter case and with blanks around, say yes;
    // everything else, an empty line included, says no.
    static bool isYes(std::string_view line);
};

}  // namespace r88app
