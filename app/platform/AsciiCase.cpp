/*
 * Compares two byte strings for equality, folding only ASCII A-Z to lower case. Every other byte,
 * including UTF-8 sequences, must match exactly.
 */
#include "app/platform/AsciiCase.h"

namespace r88app::platform {

namespace {
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool AsciiCase::equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace r88app::platform
