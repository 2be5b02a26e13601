/*
 * Converts text between the host's UTF-16 and UTF-8, and lower-cases ASCII for paths and ids.
 * hostToNarrow is hostToUtf8 followed by lowerCase. narrowToHost decodes UTF-8 one sequence at a
 * time and re-encodes each code point as UTF-16. Malformed input in either direction becomes
 * U+FFFD instead of an error.
 */
#include "devio/platform/HidText.h"

#include <cstdint>

#include "devio/platform/Utf8.h"

namespace devio::hidtext {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // Example: U+1F600 less 0x10000 is 0xF600. Its top ten bits 0x3D and low ten bits 0x200
        // give D83D DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Decodes one UTF-8 sequence at text[i]; advances i past it.
char32_t decodeUtf8(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<std::uint8_t>(text[i++]);
    if (lead < 0x80) return lead;
    int extra = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1; cp = lead & 0x1F; minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2; cp = lead & 0x0F; minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3; cp = lead & 0x07; minimum = 0x10000;
    } else {
        return kReplacement;
    }
    for (int k = 0; k < extra; ++k) {
        // A truncated or broken sequence gives U+FFFD and leaves i on the offending byte, which is
        // then read as a new lead.
        if (i >= text.size()) return kReplacement;
        const auto b = static_cast<std::uint8_t>(text[i]);
        if ((b & 0xC0) != 0x80) return kReplacement;
        cp = (cp << 6) | (b & 0x3F);
        ++i;
    }
    // Refuses overlong forms (C0 80 gives 0, under the 0x80 minimum), values past U+10FFFF and
    // encoded surrogates.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    return cp;
}

}  // namespace

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string hostToNarrow(std::u16string_view text) { return lowerCase(hostToUtf8(text)); }

std::string hostToUtf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Reverses the pairing in appendUtf16: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
            // = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            unit = kReplacement;
        }
        appendUtf8(out, unit);
    }
    return out;
}

std::u16string narrowToHost(std::string_view text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) appendUtf16(out, decodeUtf8(text, i));
    return out;
}

}  // namespace devio::hidtext
