/*
 * Builds one JSON object per line: key() adds the comma and quoted name, each add() appends the
 * value, and str() wraps the fields in braces.
 */
#include "app/JsonLine.h"

#include <cstdint>
#include <cstdio>

#include "devio/platform/WideText.h"

namespace r88app {

std::string JsonLine::quote(std::string_view text) {
    std::string out = "\"";
    const auto escape = [&out](unsigned unit) {
        char escaped[16];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", unit & 0xFFFFu);
        out += escaped;
    };
    // Through the wide form: bytes that are not UTF-8 (a device's text) cannot
    // make the line invalid JSON. Everything beyond ASCII is escaped.
    for (const wchar_t c : devio::platform::WideText::fromUtf8(text)) {
        const auto code = static_cast<std::uint32_t>(c);
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == L'\n') {
            out += "\\n";
        } else if (code < 0x20 || code == 0x7F) {
            escape(code);
        } else if (code < 0x80) {
            out += static_cast<char>(c);
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            escape(0xFFFD);  // a byte that was not UTF-8
        } else if (code < 0x10000) {
            escape(code);
        } else {
            // A code above 0xFFFF becomes a surrogate pair. U+1F600 gives v = 0xF600, then 0xD800
            // + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            const std::uint32_t v = code - 0x10000;
            escape(0xD800 + (v >> 10));
            escape(0xDC00 + (v & 0x3FF));
        }
    }
    return out + "\"";
}

void JsonLine::key(std::string_view name) {
    // A comma goes before every field but the first. A repeated name is written again, not
    // replaced.
    if (!fields_.empty()) fields_ += ',';
    fields_ += quote(name) + ':';
}

JsonLine& JsonLine::add(std::string_view name, std::string_view text) {
    key(name);
    fields_ += quote(text);
    return *this;
}

JsonLine& JsonLine::add(std::string_view name, long long number) {
    key(name);
    fields_ += std::to_string(number);
    return *this;
}

JsonLine& JsonLine::add(std::string_view name, bool value) {
    key(name);
    fields_ += value ? "true" : "false";
    return *this;
}

}  // namespace r88app
