/*
 * Turns a lock name into a host object name: letters, digits, '.', '_' and '-' are kept, other
 * bytes become lower-case %xx, so "a b" gives "a%20b.lock".
 */
#include "devio/platform/LockName.h"

#include <cstdint>

#include "devio/platform/Fnv1a.h"

namespace devio::platform {

namespace {

constexpr std::size_t kMaxEncodedName = 200;
constexpr std::size_t kKeptPrefix = 100;

bool keptRaw(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

}  // namespace

std::string LockName::encode(std::string_view name, std::string_view prefix) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string encoded(prefix);
    for (char c : name) {
        if (keptRaw(c)) {
            encoded += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        }
    }
    // The limit counts the prefix. A longer result is cut to 100 characters, then '~' and 16 hex
    // digits of fnv1a64 of the raw name are added, so any long name ends up 122 characters with
    // ".lock".
    if (encoded.size() > kMaxEncodedName) {
        encoded.resize(kKeptPrefix);
        encoded += '~';
        std::uint64_t hash = fnv1a64(name);
        // Each pass takes the top four bits and shifts them away, so the most significant digit
        // comes first.
        for (int digit = 0; digit < 16; ++digit, hash <<= 4) encoded += kHex[hash >> 60];
    }
    return encoded + ".lock";
}

}  // namespace devio::platform
