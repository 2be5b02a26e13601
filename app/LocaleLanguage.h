#pragma once
// Maps a POSIX locale name ("de_DE.UTF-8", "zh_TW", "C") to the numeric
// language id the string tables are keyed by.

#include <string_view>

namespace r88app {

class LocaleLanguage {
public:
    // Unknown, empty, "C" and "POSIX" give English (1033).
    static unsigned fromPosixName(std::string_view name);
};

}  // namespace r88app
