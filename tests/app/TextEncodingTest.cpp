/*
 * Checks UTF-8 to UTF-16LE conversion and the cut of a UTF-8 string to a count of UTF-16 code
 * units, each as a table of named cases whose name is printed with any failed expectation.
 */
#include "app/TextEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using r88app::TextEncoding;

struct Utf16Case {
    const char* name;
    std::string text;
    std::string bytes;
};

TEST(TextEncodingTest, Utf8ToUtf16LittleEndian) {
    // Explicit lengths are needed because the expected bytes contain NULs, which would end a plain
    // literal early. An invalid input byte still yields a unit of its own instead of vanishing.
    const Utf16Case cases[] = {
        {"ascii", "Ab\n", std::string("A\0b\0\n\0", 6)},
        {"bmp", "\u00e9\u20ac", std::string("\xE9\x00\xAC\x20", 4)},
        {"beyond bmp as surrogate pair", "\U0001F5B1", std::string("\x3D\xD8\xB1\xDD", 4)},
        {"last code point", "\U0010FFFF", std::string("\xFF\xDB\xFF\xDF", 4)},
        {"a byte that is no UTF-8", "a\xFF", std::string("a\0\xFD\xFF", 4)},
        {"empty", "", std::string()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextEncoding::toUtf16Le(c.text), c.bytes) << c.name;
    }
}

// A cut counts UTF-16 code units and never splits a character.
TEST(TextEncodingTest, LeadingUtf16UnitsCutsBetweenCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t units;
        std::string kept;
    };
    // The literal is split as "a\xFF" "b" so the hex escape cannot swallow the hex digit b. The
    // stray byte counts as one unit, so a cut at 2 keeps "a" and that byte.
    const Case cases[] = {
        {"fits", "abc", 3, "abc"},
        {"ascii cut", "abcdef", 4, "abcd"},
        {"two-byte characters count one each", "\u00e9\u00e9\u00e9", 2, "\u00e9\u00e9"},
        {"a pair does not fit in one unit", "a\U0001F5B1", 2, "a"},
        {"a pair fits in two", "a\U0001F5B1b", 3, "a\U0001F5B1"},
        {"a stray byte survives", "a\xFF" "b", 2, "a\xFF"},
        {"nothing", "abc", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextEncoding::leadingUtf16Units(c.text, c.units), c.kept) << c.name;
    }
}

}  // namespace
