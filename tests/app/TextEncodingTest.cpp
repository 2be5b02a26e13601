#include "app/TextEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using r88app::TextEncoding;

struct Utf16Case {
    const char* name;
    std::wstring text;
    std::string bytes;
};

TEST(TextEncodingTest, WideTextToUtf16LittleEndian) {
    const Utf16Case cases[] = {
        {"ascii", L"Ab\n", std::string("A\0b\0\n\0", 6)},
        {"bmp", L"\u00e9\u20ac", std::string("\xE9\x00\xAC\x20", 4)},
        {"beyond bmp as surrogate pair", L"\U0001F5B1", std::string("\x3D\xD8\xB1\xDD", 4)},
        {"last code point", L"\U0010FFFF", std::string("\xFF\xDB\xFF\xDF", 4)},
        {"empty", L"", std::string()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextEncoding::toUtf16Le(c.text), c.bytes) << c.name;
    }
}

}  // namespace
