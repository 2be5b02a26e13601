/*
 * Pulls KEY=VALUE entries out of HID uevent text and turns the HID_ID entry into bus, vendor and
 * product numbers. value() scans the text line by line, and ids() reuses it and splits the result
 * on its first two colons. parseHex reads each of the three parts as hexadecimal.
 */
#include "devio/platform/linux/HidUevent.h"

namespace devio {

namespace {

std::optional<std::uint32_t> parseHex(std::string_view s) {
    // At most eight digits, so the value fits 32 bits without overflow; an empty field is
    // rejected.
    if (s.empty() || s.size() > 8) return std::nullopt;
    std::uint32_t v = 0;
    for (const char c : s) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        v = (v << 4) | static_cast<std::uint32_t>(digit);
    }
    return v;
}

}  // namespace

std::optional<std::string> HidUevent::value(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // A trailing carriage return is dropped so CRLF text matches too.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The key must be followed by '=', so key HID_ID does not match a line HID_IDX=1; a line
        // KEY= yields an empty string.
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
            return std::string(line.substr(key.size() + 1));
        }
    }
    return std::nullopt;
}

std::optional<HidUeventIds> HidUevent::ids(std::string_view text) {
    const auto id = value(text, "HID_ID");
    if (!id) return std::nullopt;
    const std::string_view s = *id;
    const std::size_t a = s.find(':');
    // Without a first colon b stays npos too and the parse fails.
    const std::size_t b = a == std::string_view::npos ? a : s.find(':', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    const auto bus = parseHex(s.substr(0, a));
    const auto vendor = parseHex(s.substr(a + 1, b - a - 1));
    const auto product = parseHex(s.substr(b + 1));
    // Example: 0003:00001209:00000001 gives bus 3, vendor 0x1209, product 1; a vendor field of
    // 10000 fails the 16-bit check.
    if (!bus || !vendor || !product || *vendor > 0xFFFF || *product > 0xFFFF) return std::nullopt;
    return HidUeventIds{*bus, static_cast<std::uint16_t>(*vendor), static_cast<std::uint16_t>(*product)};
}

}  // namespace devio
