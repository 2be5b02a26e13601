/*
 * Tests SettingsFile's text format: values set by name survive serialise and parse byte for byte,
 * names match ignoring case, and parse rejects damaged input while filling in a reason. The tests
 * also seal their own files (a header line, a body, then an "end <count> <crc>" line) using a
 * separately written CRC-32, so malformed bodies get past the checksum and reach the body checks.
 * The damaged cases run as one parameterised test named by their labels.
 */
#include "devio/platform/SettingsFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace devio::platform {
namespace {

// Independent CRC-32 so that malformed bodies can carry a valid closing line.
std::uint32_t referenceCrc32(const std::string& bytes) {
    // Reflected CRC-32 with polynomial 0xEDB88320, an all-ones start and a final inversion; the
    // first test pins it to the standard check value for "123456789".
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

std::string sealed(const std::string& body, std::size_t count) {
    // The checksum covers the header and the body but not the end line; count is written exactly
    // as given, so a test can make it disagree with the body.
    const std::string text = "brisvale-settings 1\n" + body;
    char end[40];
    // %08x pads the checksum to eight hex digits, e.g. 0x1a becomes "0000001a"; 40 bytes hold "end
    // ", a 20-digit count, a space, eight digits, the newline and the terminator.
    std::snprintf(end, sizeof end, "end %zu %08x\n", count, static_cast<unsigned>(referenceCrc32(text)));
    return text + end;
}

std::string allBytes() {
    std::string bytes;
    // Holds NUL and every byte above 0x7F; since parse rejects raw tabs and high bytes, these only
    // round-trip if serialise escapes them.
    for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
    return bytes;
}

TEST(SettingsFile, ReferenceChecksumIsStandardCrc32) {
    EXPECT_EQ(referenceCrc32("123456789"), 0xCBF43926u);
}

TEST(SettingsFile, RoundTripsEveryValueExactly) {
    SettingsFile file;
    file.setDword("Zero", 0);
    file.setDword("Max", 0xFFFFFFFFu);
    file.setString("", "default value");
    // The explicit length of 10 keeps the embedded NUL, which a C string literal alone would cut
    // off.
    file.setString("tabs\tand\nlines", std::string("nul\0inside", 10));
    file.setString("Every byte", allBytes());
    file.setString("Quotes and %", "\"%41\" 100% \\ end");
    file.setString("Empty", "");

    const auto parsed = SettingsFile::parse(file.serialise());
    ASSERT_TRUE(parsed.has_value());
    // Values are compared by index, so parse must return them in the order they were set.
    ASSERT_EQ(parsed->values().size(), file.values().size());
    for (std::size_t i = 0; i < file.values().size(); ++i) {
        const auto& want = file.values()[i];
        const auto& got = parsed->values()[i];
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.type, want.type);
        EXPECT_EQ(got.dword, want.dword);
        EXPECT_EQ(got.text, want.text);
    }
}

TEST(SettingsFile, SerialisedFormIsOneLinePerValue) {
    SettingsFile file;
    file.setString("a", "line\nbreak");
    file.setDword("b", 7);
    const std::string text = file.serialise();
    // Everything before the end line: one line per value, with a type letter, a quoted name, and
    // the newline inside a string written as %0A.
    EXPECT_EQ(text.substr(0, text.rfind("end ")), "brisvale-settings 1\ns \"a\" \"line%0Abreak\"\nd \"b\" 7\n");
}

TEST(SettingsFile, NamesCompareIgnoringCaseAndKeepFirstSpelling) {
    SettingsFile file;
    file.setDword("NumRetries", 1);
    // The second write updates the value but keeps the first spelling; "NumRetrie" is only a
    // prefix and finds nothing.
    file.setDword("NUMRETRIES", 2);
    ASSERT_EQ(file.values().size(), 1u);
    EXPECT_EQ(file.values()[0].name, "NumRetries");
    ASSERT_NE(file.find("numretries"), nullptr);
    EXPECT_EQ(file.find("numretries")->dword, 2u);
    EXPECT_EQ(file.find("NumRetrie"), nullptr);
}

TEST(SettingsFile, WritingAnotherTypeReplacesTheValue) {
    SettingsFile file;
    file.setString("Path", "/opt/x");
    // Replacing a string with a dword also clears the old text, so no stale payload remains.
    file.setDword("path", 3);
    ASSERT_EQ(file.values().size(), 1u);
    EXPECT_EQ(file.values()[0].type, SettingsFile::Type::Dword);
    EXPECT_EQ(file.values()[0].text, "");
}

TEST(SettingsFile, AcceptsSealedEmptyFile) {
    // A zero count with an empty body is a complete file, unlike the header-only case, which has
    // no end line.
    const auto parsed = SettingsFile::parse(sealed("", 0));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE(parsed->values().empty());
}

struct BadFile {
    const char* label;
    std::string bytes;
};

class SettingsFileRejects : public ::testing::TestWithParam<BadFile> {};

TEST_P(SettingsFileRejects, DamagedInput) {
    std::string problem;
    EXPECT_FALSE(SettingsFile::parse(GetParam().bytes, &problem).has_value());
    // A rejection must also explain itself.
    EXPECT_FALSE(problem.empty());
}

std::string goodFile() {
    SettingsFile file;
    file.setDword("a", 1);
    file.setString("b", "text");
    return file.serialise();
}

std::string flipped(std::string bytes, std::size_t at) {
    // Flipping the lowest bit alters exactly one byte; at index 25, past the 20-byte header, it
    // lands in the body, and at size() - 2 it lands on the checksum's last digit.
    bytes[at] ^= 0x01;
    return bytes;
}

// Count must match the body and names must be unique ignoring case. Dwords are plain unsigned
// decimal that fits 32 bits. Escapes are % plus two hex digits. Raw tabs and high bytes, blank
// lines, text after a value and a checksum shorter than eight digits are all rejected.
// TruncatedInEndLine drops the newline and the last two checksum digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileRejects,
    ::testing::Values(
        BadFile{"Empty", ""}, BadFile{"HeaderOnly", "brisvale-settings 1\n"},
        BadFile{"OtherVersion", "brisvale-settings 2\nend 0 00000000\n"},
        BadFile{"TruncatedInEndLine", goodFile().substr(0, goodFile().size() - 3)},
        BadFile{"TruncatedBeforeEndLine", goodFile().substr(0, goodFile().rfind("end "))},
        BadFile{"FlippedBodyByte", flipped(goodFile(), 25)},
        BadFile{"FlippedChecksum", flipped(goodFile(), goodFile().size() - 2)},
        BadFile{"TrailingBytes", goodFile() + "x"},
        BadFile{"BinaryGarbage", std::string("\x7f" "ELF\x02\x01\x01\0\0\xff\xfe\n", 12)},
        BadFile{"CountTooHigh", sealed("d \"a\" 1\n", 2)},
        BadFile{"DuplicateNameOtherCase", sealed("d \"a\" 1\ns \"A\" \"x\"\n", 2)},
        BadFile{"UnknownType", sealed("q \"a\" 1\n", 1)},
        BadFile{"NegativeDword", sealed("d \"a\" -1\n", 1)},
        BadFile{"PlusDword", sealed("d \"a\" +1\n", 1)},
        BadFile{"DwordOverflow", sealed("d \"a\" 4294967296\n", 1)},
        BadFile{"HexDword", sealed("d \"a\" 0x10\n", 1)},
        BadFile{"EmptyDword", sealed("d \"a\" \n", 1)},
        BadFile{"BadEscape", sealed("s \"a\" \"%G1\"\n", 1)},
        BadFile{"ShortEscape", sealed("s \"a\" \"%4\"\n", 1)},
        BadFile{"RawTab", sealed("s \"a\" \"x\ty\"\n", 1)},
        BadFile{"RawHighByte", sealed("s \"a\" \"\xc3\xa9\"\n", 1)},
        BadFile{"UnclosedQuote", sealed("s \"a\" \"x\n", 1)},
        BadFile{"TextAfterString", sealed("s \"a\" \"x\" y\n", 1)},
        BadFile{"MissingSpace", sealed("s \"a\"\"x\"\n", 1)},
        BadFile{"BlankLine", sealed("\n", 1)},
        BadFile{"ShortChecksum", "brisvale-settings 1\nend 0 1234\n"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace devio::platform
