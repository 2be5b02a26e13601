/*
 * Converts between UTF-8 and wide text one code point at a time, splitting and joining surrogate
 * pairs when wchar_t is 16 bits. fromUtf8 decodes strictly through decodeOne. Each byte that does
 * not start a valid sequence becomes one code point in U+DC80..U+DCFF, and toUtf8 turns exactly
 * that range back into the byte. toUtf8 reads with next(), so a pair written by appendWide comes
 * back as one code point.
 */
#include "devio/platform/WideText.h"

#include <cstddef>
#include <type_traits>

#include "devio/platform/Utf8.h"

namespace devio::platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kEscapeBase = 0xDC80;  // lone low surrogates carry raw bytes

bool isSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

void appendWide(std::wstring& out, char32_t cp) {
    if constexpr (sizeof(wchar_t) == 2) {
        // For example, U+1F600 less 0x10000 is 0xF600, which is written as 0xD83D followed by
        // 0xDE00. On 32-bit wchar_t the code point is stored as it is.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
            return;
        }
    }
    out.push_back(static_cast<wchar_t>(cp));
}

// The code point starting at bytes[i] and its length; length 0 when the bytes there are not UTF-8.
std::size_t decodeOne(std::string_view bytes, std::size_t i, char32_t& cp) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, and leads above 0xF4 could
    // only exceed U+10FFFF, so both give length 0.
    if (lead < 0x80) { length = 1; cp = lead; }
    else if (lead >= 0xC2 && lead <= 0xDF) { length = 2; cp = lead & 0x1F; }
    else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; cp = lead & 0x0F; }
    else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; cp = lead & 0x07; }
    if (length == 0 || i + length > bytes.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto cont = static_cast<unsigned char>(bytes[i + k]);
        if ((cont & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cont & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) || isSurrogate(cp) || cp > 0x10FFFF) return 0;
    return length;
}

}  // namespace

char32_t WideText::next(std::wstring_view text, std::size_t& i) {
    // Going through the unsigned type keeps a signed wchar_t from sign-extending into a huge code
    // point.
    char32_t cp = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i++]));
    if constexpr (sizeof(wchar_t) == 2) {
        if (cp >= 0xD800 && cp <= 0xDBFF && i < text.size()) {
            const char32_t low = static_cast<char16_t>(text[i]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                ++i;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
        }
    }
    return cp;
}

std::wstring WideText::fromUtf8(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t length = decodeOne(text, i, cp);
        if (length == 0) {
            // Only bytes 0x80..0xFF can fail to decode, so 0x80 maps to U+DC80 and 0xFF maps to
            // U+DCFF.
            appendWide(out, kEscapeBase + (static_cast<unsigned char>(text[i]) - 0x80));
            ++i;
        } else {
            appendWide(out, cp);
            i += length;
        }
    }
    return out;
}

std::string WideText::toUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = next(text, i);
        if (cp >= kEscapeBase && cp <= kEscapeBase + 0x7F) {
            out.push_back(static_cast<char>(cp - kEscapeBase + 0x80));
        } else {
            // Surrogates outside the escape range, for example a lone U+D800, are written as
            // U+FFFD.
            appendUtf8(out, (isSurrogate(cp) || cp > 0x10FFFF) ? kReplacement : cp);
        }
    }
    return out;
}

}  // namespace devio::platform
