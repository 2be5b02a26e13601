// The version texts built from the BCD words of feature 0x0003.

#include <gtest/gtest.h>

#include "devio/features/FirmwareVersionFormat.h"

namespace devio::test {
namespace {

TEST(FirmwareVersionFormatTest, BcdCorrection) {
    struct Case {
        std::uint16_t in, out;
    } cases[] = {
        {0x2701, 0x2701},  // already BCD
        {0x9999, 0x9999},
        {0x0000, 0x0000},
        {0x001B, 0x0027},  // binary 27
        {0x00FF, 0x0255},
        {0x270A, 0x9994},  // binary 9994
        {0xFFFF, 0x9999},  // clamped
        {0x2710, 0x2710},  // BCD digits, whatever their binary value
        {0xA000, 0x9999},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FirmwareVersionFormat::bcdCorrected(c.in), c.out) << std::hex << c.in;
    }
}

TEST(FirmwareVersionFormatTest, Formatted) {
    struct Case {
        const char* prefix;
        std::uint16_t version, build;
        const char* text;
    } cases[] = {
        {"U1 ", 0x2701, 0x0007, "127.1.7"},
        {"U  ", 0x2701, 0x0007, "27.1.7"},
        {"U9 ", 0x0000, 0x0000, "900.0.0"},
        {"MPM", 0x0305, 0x0012, "3.5.12"},
        {"MPM", 0x001B, 0x0007, "0.27.7"},    // version corrected to 0x0027
        {"BOT", 0x0102, 0x00FF, "1.2.255"},   // build corrected to 0x0255
        {"UA ", 0x2701, 0x0007, "27.1.7"},    // second character neither space nor digit
        {"U11", 0x2701, 0x0007, "27.1.7"},    // third character not a space
        {"u1 ", 0x2701, 0x0007, "27.1.7"},    // case matters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FirmwareVersionFormat::formatted(c.prefix, c.version, c.build), c.text) << c.prefix;
    }
}

TEST(FirmwareVersionFormatTest, HexTextIsUpperCaseFourDigits) {
    EXPECT_EQ(FirmwareVersionFormat::hexText(0x00ab), "00AB");
    EXPECT_EQ(FirmwareVersionFormat::hexText(0xF00D), "F00D");
}

}  // namespace
}  // namespace devio::test
