#include "app/platform/MessageLocale.h"

#include <windows.h>

#include <cstdlib>

#include "devio/platform/WideText.h"

namespace r88app {

// The user's display language ("de-DE") in the POSIX spelling ("de_DE") the
// string table's language lookup reads; LANG still wins, as on Linux.
std::string MessageLocale::name() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
    if (::GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH) <= 0) return {};
    std::string text = devio::platform::WideText::toUtf8(locale);
    for (char& c : text) {
        if (c == '-') c = '_';
    }
    return text;
}

}  // namespace r88app
