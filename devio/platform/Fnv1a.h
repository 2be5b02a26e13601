#pragma once
// FNV-1a hashes of bytes: short, stable names for long keys (lock files,
// settings folders, reply-cache files). Stored names depend on them: never
// change the constants.

#include <cstdint>
#include <string_view>

namespace devio {

template <typename Hash, Hash kOffsetBasis, Hash kPrime>
constexpr Hash fnv1a(std::string_view bytes) {
    Hash hash = kOffsetBasis;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= kPrime;
    }
    return hash;
}

constexpr std::uint32_t fnv1a32(std::string_view bytes) {
    return fnv1a<std::uint32_t, 0x811C9DC5u, 16777619u>(bytes);
}

constexpr std::uint64_t fnv1a64(std::string_view bytes) {
    return fnv1a<std::uint64_t, 0xcbf29ce484222325ull, 0x100000001b3ull>(bytes);
}

}  // namespace devio
