#include "app/CommandLine.h"

#include <string_view>

namespace r88app {

bool g_force = false;
bool g_logToFile = false;

namespace {

wchar_t asciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool equalsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

void applyArgument(std::wstring_view argument) {
    if (equalsIgnoringAsciiCase(argument, L"/FORCE")) {
        g_force = true;
    } else if (equalsIgnoringAsciiCase(argument, L"/LOG")) {
        g_logToFile = true;
    } else if (const std::size_t at = argument.find(L"/FORCEDIR="); at != std::wstring_view::npos) {
        // The directory itself is not used: it only forces the update.
        if (at + std::wstring_view(L"/FORCEDIR=").size() < argument.size()) g_force = true;
    }
}

}  // namespace

bool ParseCommandLine(int count, const wchar_t* const* arguments) {
    if (count <= 0 || arguments == nullptr) return false;
    for (int i = 0; i < count; ++i) {
        if (arguments[i] != nullptr) applyArgument(arguments[i]);
    }
    return true;
}

}  // namespace r88app
