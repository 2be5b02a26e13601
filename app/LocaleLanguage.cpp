/*
 * Maps a POSIX locale name to a string-table language id. It strips the codeset and modifier, then
 * splits the language from the territory and scans a fixed table, where the first match wins.
 */
#include "app/LocaleLanguage.h"

#include <array>
#include <string>

#include "app/ProductConstants.h"

namespace r88app {

namespace {

// A row matches when the language is equal and the territory is either empty or equal.
struct LanguageEntry {
    std::string_view language;
    std::string_view territory;  // empty: any territory
    unsigned id;
};

// First match wins, so territory-specific rows precede the language's default.
constexpr std::array<LanguageEntry, 24> kLanguages{{
    {"zh", "TW", 1028}, {"zh", "HK", 1028}, {"zh", "MO", 1028}, {"zh", "", 2052},
    {"cs", "", 1029},   {"da", "", 1030},   {"de", "", 1031},   {"fi", "", 1035},
    {"fr", "", 1036},   {"hu", "", 1038},   {"it", "", 1040},   {"ja", "", 1041},
    {"ko", "", 1042},   {"nl", "", 1043},   {"nb", "", 1044},   {"no", "", 1044},
    {"nn", "", 1044},   {"pl", "", 1045},   {"ru", "", 1049},   {"sv", "", 1053},
    {"tr", "", 1055},   {"pt", "BR", 1046}, {"pt", "", 2070},   {"es", "", 3082},
}};

// Only ASCII letters change case; other bytes pass through.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace

unsigned LocaleLanguage::fromPosixName(std::string_view name) {
    // language[_territory][.codeset][@modifier]
    const std::size_t end = name.find_first_of(".@");
    // "zh_TW.UTF-8" becomes "zh_TW"; "de@euro" becomes "de".
    if (end != std::string_view::npos) name = name.substr(0, end);
    // Both '_' and '-' separate, so "zh-hk" gives language "zh" and territory "HK", which is 1028.
    const std::size_t sep = name.find_first_of("_-");
    const std::string language = lower(name.substr(0, sep));
    // Without a separator the territory is empty, and only rows with an empty territory can match.
    const std::string territory = sep == std::string_view::npos ? std::string() : upper(name.substr(sep + 1));
    for (const LanguageEntry& entry : kLanguages) {
        if (entry.language == language && (entry.territory.empty() || entry.territory == territory)) {
            return entry.id;
        }
    }
    // "C", "POSIX" and an empty name match no row. "pt_PT" skips the BR row and takes 2070.
    return kEnglishLanguageId;
}

}  // namespace r88app
