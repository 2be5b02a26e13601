#include "app/TextEncoding.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "devio/platform/Utf8.h"

namespace r88app {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kEscapeBase = 0xDC80;  // lone low surrogates carry raw bytes

bool isSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

void appendUnit(std::string& out, std::uint16_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
}

// Reads one code point from wide text; on 16-bit wchar_t hosts pairs are joined.
char32_t nextCodePoint(std::wstring_view text, std::size_t& i) {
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

void appendWide(std::wstring& out, char32_t cp) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
            return;
        }
    }
    out.push_back(static_cast<wchar_t>(cp));
}

}  // namespace

std::string TextEncoding::toUtf16Le(std::wstring_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = nextCodePoint(text, i);
        if (cp > 0x10FFFF) cp = kReplacement;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            appendUnit(out, static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            appendUnit(out, static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            appendUnit(out, static_cast<std::uint16_t>(cp));
        }
    }
    return out;
}

std::wstring TextEncoding::fromUtf8(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        char32_t cp = 0;
        if (lead < 0x80) { length = 1; cp = lead; }
        else if (lead >= 0xC2 && lead <= 0xDF) { length = 2; cp = lead & 0x1F; }
        else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; cp = lead & 0x0F; }
        else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; cp = lead & 0x07; }
        bool valid = length != 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto cont = static_cast<unsigned char>(bytes[i + k]);
            valid = (cont & 0xC0) == 0x80;
            cp = (cp << 6) | (cont & 0x3F);
        }
        // Reject overlong forms, surrogates and values past U+10FFFF.
        if (valid && ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) ||
                      isSurrogate(cp) || cp > 0x10FFFF)) {
            valid = false;
        }
        if (!valid) {
            appendWide(out, kEscapeBase + (lead - 0x80));
            ++i;
            continue;
        }
        appendWide(out, cp);
        i += length;
    }
    return out;
}

std::string TextEncoding::toUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = nextCodePoint(text, i);
        if (cp >= kEscapeBase && cp <= kEscapeBase + 0x7F) {
            out.push_back(static_cast<char>(cp - kEscapeBase + 0x80));
        } else {
            devio::appendUtf8(out, (isSurrogate(cp) || cp > 0x10FFFF) ? kReplacement : cp);
        }
    }
    return out;
}

std::string TextEncoding::printable(std::string_view utf8) {
    std::wstring text = fromUtf8(utf8);
    for (wchar_t& c : text) {
        const auto code = static_cast<std::uint32_t>(c);
        const bool control = code < 0x20 || (code >= 0x7F && code < 0xA0);
        const bool notUtf8 = code >= 0xDC80 && code <= 0xDCFF;
        if (control || notUtf8) c = L'?';
    }
    return toUtf8(text);
}

}  // namespace r88app
