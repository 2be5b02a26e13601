#pragma once
// The locale the environment asks messages to be shown in.

#include <string>

namespace r88app {

class MessageLocale {
public:
    // The first non-empty of LC_ALL, LC_MESSAGES and LANG; empty without any.
    static std::string name();
};

}  // namespace r88app
