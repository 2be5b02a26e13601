#include "devio/platform/Fnv1a.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace devio {
namespace {

// Stored file and folder names are made of these hashes: the reference
// values of the algorithm pin them.
TEST(Fnv1aTest, ReferenceValues) {
    const struct {
        std::string_view bytes;
        std::uint32_t hash32;
        std::uint64_t hash64;
    } cases[] = {
        {"", 0x811C9DC5u, 0xcbf29ce484222325ull},
        {"a", 0xE40C292Cu, 0xaf63dc4c8601ec8cull},
        {"foobar", 0xBF9CF968u, 0x85944171f73967e8ull},
        // Bytes above 0x7F hash as unsigned values whatever the sign of char.
        {"\xff\x80", 0xEE1EEA4Au, 0x0a9a2607b6f6e56aull},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fnv1a32(c.bytes), c.hash32) << c.bytes;
        EXPECT_EQ(fnv1a64(c.bytes), c.hash64) << c.bytes;
    }
}

}  // namespace
}  // namespace devio
