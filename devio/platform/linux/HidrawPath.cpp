/*
 * Splits a sysfs path into its non-empty components to pick out the hidraw node name and the HID
 * instance counter, and builds a /dev path from a node name.
 */
#include "devio/platform/linux/HidrawPath.h"

#include <vector>

namespace devio {

namespace {

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        // Empty components from repeated or edge slashes are skipped, so /a//b/ gives a and b.
        if (!part.empty()) out.push_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "bbbb:vvvv:pppp.iiii"
bool isHidDeviceName(std::string_view s) {
    if (s.size() != 19 || s[4] != ':' || s[9] != ':' || s[14] != '.') return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i == 4 || i == 9 || i == 14) continue;
        if (!isHex(s[i])) return false;
    }
    return true;
}

}  // namespace

std::string HidrawPath::nodeName(std::string_view path) {
    const auto parts = components(path);
    // Requires the last two components to be hidraw and hidraw followed by one or more digits;
    // hidraw/hidraw alone fails.
    if (parts.size() < 2) return {};
    const std::string_view last = parts.back();
    const std::string_view prefix = "hidraw";
    if (parts[parts.size() - 2] != prefix || last.substr(0, prefix.size()) != prefix ||
        !allDigits(last.substr(prefix.size()))) {
        return {};
    }
    return std::string(last);
}

std::uint32_t HidrawPath::instanceCounter(std::string_view path) {
    const auto parts = components(path);
    // Searched from the end, so the HID component nearest the node wins.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!isHidDeviceName(*it)) continue;
        std::uint32_t v = 0;
        for (const char c : it->substr(15)) {
            // Lower-casing with 0x20 folds A-F to a-f, and isHidDeviceName has already checked
            // every digit. Example: 0003:1209:0001.0007 gives 7, and a counter of 00ff gives 255.
            const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
            v = (v << 4) | static_cast<std::uint32_t>(digit);
        }
        return v;
    }
    return 0;
}

std::string HidrawPath::deviceNode(std::string_view nodeName) { return "/dev/" + std::string(nodeName); }

}  // namespace devio
