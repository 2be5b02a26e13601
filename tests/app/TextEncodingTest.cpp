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

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::wstring text;
};

TEST(TextEncodingTest, Utf8DecodesAndRoundTripsEvenInvalidBytes) {
    const Utf8Case cases[] = {
        {"plain path", "/opt/Sendra/sendra.exe", L"/opt/Sendra/sendra.exe"},
        {"two and four byte forms", "caf\xC3\xA9 \xF0\x9F\x96\xB1", L"caf\u00e9 \U0001F5B1"},
        {"stray continuation byte", "a\x80z", std::wstring(L"a") + wchar_t(0xDC80) + L"z"},
        {"overlong slash", "\xC0\xAF", std::wstring() + wchar_t(0xDCC0) + wchar_t(0xDCAF)},
        {"truncated sequence", "\xE2\x82", std::wstring() + wchar_t(0xDCE2) + wchar_t(0xDC82)},
        {"encoded surrogate", "\xED\xA0\x80", std::wstring() + wchar_t(0xDCED) + wchar_t(0xDCA0) + wchar_t(0xDC80)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextEncoding::fromUtf8(c.bytes), c.text) << c.name;
        EXPECT_EQ(TextEncoding::toUtf8(TextEncoding::fromUtf8(c.bytes)), c.bytes) << c.name;
    }
}

TEST(TextEncodingTest, UnpairedSurrogateOutsideEscapeRangeBecomesReplacement) {
    EXPECT_EQ(TextEncoding::toUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
