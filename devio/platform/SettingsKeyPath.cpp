/*
 * Turns a backslash-separated key path into one folder name per non-empty component. Each
 * component is lower-cased and escaped byte by byte, and names longer than kMaxFolderName are
 * shortened with a hash suffix. folderNames splits the path, and folderName does the encoding.
 */
#include "devio/platform/SettingsKeyPath.h"

#include <cstdint>

#include "devio/platform/Fnv1a.h"

namespace devio::platform {

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::size_t kKeptPrefix = 100;

bool keptRaw(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

void appendEscaped(std::string& out, unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

}  // namespace

std::string SettingsKeyPath::folderName(std::string_view component) {
    std::string lower(component);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    std::string name;
    // "." and ".." are escaped in full (%2e and %2e%2e), so they never name the current or parent
    // folder.
    if (lower == "." || lower == "..") {
        for (char c : lower) appendEscaped(name, static_cast<unsigned char>(c));
        return name;
    }
    for (char c : lower) {
        // Upper-case letters were lowered above, so only lower-case letters, digits, '.', '_' and
        // '-' reach the name raw.
        if (keptRaw(c)) {
            name += c;
        } else {
            appendEscaped(name, static_cast<unsigned char>(c));
        }
    }
    // A long name keeps its first 100 bytes, then '~' and 16 hex digits, 117 bytes in all. The
    // hash is taken over the whole lowered component, so case variants still meet and components
    // sharing a prefix differ.
    if (name.size() > kMaxFolderName) {
        name.resize(kKeptPrefix);
        name += '~';
        std::uint64_t hash = fnv1a64(lower);
        // Each step emits the top nibble, then shifts it out, so the digits run from most to least
        // significant.
        for (int digit = 0; digit < 16; ++digit, hash <<= 4) name += kHex[hash >> 60];
    }
    return name;
}

std::vector<std::string> SettingsKeyPath::folderNames(std::string_view keyPath) {
    std::vector<std::string> names;
    while (!keyPath.empty()) {
        const std::size_t separator = keyPath.find('\\');
        const std::string_view component = keyPath.substr(0, separator);
        // Empty components from leading, trailing or doubled backslashes are skipped; for example,
        // "\A\\b\" gives "a" and "b".
        if (!component.empty()) names.push_back(folderName(component));
        if (separator == std::string_view::npos) break;
        keyPath.remove_prefix(separator + 1);
    }
    return names;
}

}  // namespace devio::platform
