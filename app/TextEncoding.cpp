/*
 * Converts the updater's UTF-8 strings through WideText for three needs: UTF-16LE bytes, a prefix
 * measured in UTF-16 code units, and text that is safe for a terminal. The first two walk the wide
 * text one code point at a time with WideText::next. printable checks each wide unit separately.
 */
#include "app/TextEncoding.h"

#include <cstdint>

#include "devio/platform/WideText.h"

namespace r88app {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The low byte is pushed first, which is what makes the output little-endian.
void appendUnit(std::string& out, std::uint16_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
}

}  // namespace

std::string TextEncoding::toUtf16Le(std::string_view utf8) {
    const std::wstring text = devio::platform::WideText::fromUtf8(utf8);
    std::string out;
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = devio::platform::WideText::next(text, i);
        // Lone surrogates and values past U+10FFFF cannot be encoded, so they become U+FFFD. For
        // U+1F600, subtracting 0x10000 leaves 0xF600, which gives the high unit 0xD83D, the low
        // unit 0xDE00 and the bytes 3D D8 00 DE.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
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

std::string TextEncoding::leadingUtf16Units(std::string_view utf8, std::size_t units) {
    const std::wstring text = devio::platform::WideText::fromUtf8(utf8);
    std::size_t used = 0;
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = devio::platform::WideText::next(text, i);
        // A supplementary character counts as two units and is never split. For "aé😀" with units
        // 3, the emoji would need units 3 and 4, so the result is "aé"; with units 0 the result is
        // empty.
        const std::size_t width = cp >= 0x10000 && cp <= 0x10FFFF ? 2 : 1;
        if (used + width > units) break;
        used += width;
        end = i;
    }
    return devio::platform::WideText::toUtf8(std::wstring_view(text).substr(0, end));
}

std::string TextEncoding::printable(std::string_view utf8) {
    std::wstring text = devio::platform::WideText::fromUtf8(utf8);
    for (wchar_t& c : text) {
        const auto code = static_cast<std::uint32_t>(c);
        // C0 controls, DEL and the C1 range are replaced one wide unit at a time.
        const bool control = code < 0x20 || (code >= 0x7F && code < 0xA0);
        const bool notUtf8 = code >= 0xDC80 && code <= 0xDCFF;
        if (control || notUtf8) c = L'?';
    }
    return devio::platform::WideText::toUtf8(text);
}

}  // namespace r88app
