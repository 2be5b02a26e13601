/*
 * Checks the test firmware image embedded in the simulator against the layout that builds and
 * verifies it. The embedded bytes must equal a fresh build, carry a header whose length and CRC
 * match the image, and fail verification after any one of a list of single changes. The CRC
 * function is also checked on the standard nine-digit test string. The header can be read from the
 * first 16-byte packet alone, but not from 15 bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sim/FirmwareImageLayout.h"
#include "sim/TestFirmwareImage.h"

namespace {

using sim::FirmwareImageLayout;

// Copies the embedded bytes into a vector that each test can compare, change or resize.
std::vector<std::uint8_t> embedded() {
    const auto b = sim::TestFirmwareImage::bytes();
    return {b.begin(), b.end()};
}

TEST(TestFirmwareImage, EmbeddedBytesAreTheDeterministicImage) {
    const auto image = embedded();
    // 45120 bytes is 2820 packets of 16, and the header's length field must agree.
    EXPECT_EQ(image.size(), 45120u);
    EXPECT_EQ(image.size() % 16, 0u);
    EXPECT_EQ(image, FirmwareImageLayout::buildTestImage());
    EXPECT_TRUE(FirmwareImageLayout::verify(image));

    const auto header = FirmwareImageLayout::parseHeader(image);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->bcdVersion, 0x2701);
    EXPECT_EQ(header->bcdBuild, 0x0007);
    EXPECT_EQ(header->length, 45120u);
    EXPECT_EQ(header->crc, FirmwareImageLayout::crc32(image));
    // Payload is not a constant fill.
    EXPECT_GT(std::count(image.begin() + 32, image.end(), image[32]), 0);
    EXPECT_LT(std::count(image.begin() + 32, image.end(), image[32]), 1000);
}

TEST(TestFirmwareImage, CrcMatchesTheStandardCheckValue) {
    // CRC-32/IEEE of "123456789" is 0xCBF43926 (the field bytes 16..19 lie beyond it).
    const std::vector<std::uint8_t> text{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(FirmwareImageLayout::crc32(text), 0xCBF43926u);
}

struct Damage {
    const char* name;
    void (*apply)(std::vector<std::uint8_t>&);
};

// Each entry changes one thing: a header field, a payload byte, the last byte, the size by one
// packet in either direction, or the image cut down to its header packet.
const Damage kDamage[] = {
    {"magic", [](std::vector<std::uint8_t>& i) { i[0] ^= 0x01; }},
    {"format", [](std::vector<std::uint8_t>& i) { i[5] = 2; }},
    {"version byte (covered by the CRC)", [](std::vector<std::uint8_t>& i) { i[7] ^= 0x10; }},
    {"length field", [](std::vector<std::uint8_t>& i) { i[14] ^= 0x01; }},
    {"crc field", [](std::vector<std::uint8_t>& i) { i[19] ^= 0x80; }},
    {"first payload byte", [](std::vector<std::uint8_t>& i) { i[32] ^= 0xFF; }},
    {"last byte", [](std::vector<std::uint8_t>& i) { i.back() ^= 0x01; }},
    {"truncated by one packet", [](std::vector<std::uint8_t>& i) { i.resize(i.size() - 16); }},
    {"one packet too many", [](std::vector<std::uint8_t>& i) { i.resize(i.size() + 16, 0); }},
    {"header only", [](std::vector<std::uint8_t>& i) { i.resize(16); }},
};

TEST(TestFirmwareImage, DamagedImagesFailVerification) {
    for (const auto& d : kDamage) {
        SCOPED_TRACE(d.name);
        auto image = embedded();
        d.apply(image);
        EXPECT_FALSE(FirmwareImageLayout::verify(image));
    }
}

TEST(TestFirmwareImage, HeaderOfTheFirstPacketAloneIsReadable) {
    const auto image = embedded();
    // The first 16 bytes are enough for the header; one byte fewer is refused.
    const auto header = FirmwareImageLayout::parseHeader(std::span(image).first(16));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->length, 45120u);
    EXPECT_FALSE(FirmwareImageLayout::parseHeader(std::span(image).first(15)).has_value());
}

}  // namespace
