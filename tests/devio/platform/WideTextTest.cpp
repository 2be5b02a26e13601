/*
 * Tests WideText's UTF-8 conversion in both directions. Valid text decodes to wide characters, and
 * each byte that cannot be decoded becomes 0xDC00 plus that byte, so toUtf8 gives back the
 * original bytes. A surrogate outside that escape range is instead written as the replacement
 * bytes.
 */
#include "devio/platform/WideText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using devio::platform::WideText;

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::wstring text;
};

// For example, "a\x80z" decodes to 'a', 0xDC80, 'z'. Overlong, truncated and surrogate-encoding
// sequences are escaped one byte each, so 0xC0 becomes 0xDCC0.
TEST(WideTextTest, Utf8DecodesAndRoundTripsEvenInvalidBytes) {
    const Utf8Case cases[] = {
        {"plain path", "/opt/Sendra/sendra.exe", L"/opt/Sendra/sendra.exe"},
        {"two and four byte forms", "caf\xC3\xA9 \xF0\x9F\x96\xB1", L"caf\u00e9 \U0001F5B1"},
        {"stray continuation byte", "a\x80z", std::wstring(L"a") + wchar_t(0xDC80) + L"z"},
        {"overlong slash", "\xC0\xAF", std::wstring() + wchar_t(0xDCC0) + wchar_t(0xDCAF)},
        {"truncated sequence", "\xE2\x82", std::wstring() + wchar_t(0xDCE2) + wchar_t(0xDC82)},
        {"encoded surrogate", "\xED\xA0\x80", std::wstring() + wchar_t(0xDCED) + wchar_t(0xDCA0) + wchar_t(0xDC80)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WideText::fromUtf8(c.bytes), c.text) << c.name;
        EXPECT_EQ(WideText::toUtf8(WideText::fromUtf8(c.bytes)), c.bytes) << c.name;
    }
}

TEST(WideTextTest, UnpairedSurrogateOutsideEscapeRangeBecomesReplacement) {
    // 0xD800 is not 0xDC00 plus a byte, so it cannot be turned back into a raw byte.
    EXPECT_EQ(WideText::toUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
