/*
 * Reads the environment on every call, so a later setenv changes the result; a variable set to an
 * empty string counts as unset.
 */
#include "app/platform/MessageLocale.h"

#include <cstdlib>

namespace r88app {

std::string MessageLocale::name() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

}  // namespace r88app
