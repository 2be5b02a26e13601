#pragma once
// Layout of the firmware images the simulated bootloader accepts, and the
// deterministic test image built from it.
//
// Header (first 32 bytes, multi-byte fields big-endian):
//   0..3   magic "R88F"
//   4..5   header format, 1
//   6..7   BCD firmware version as feature 0x0003 reports it (0x2701)
//   8..9   BCD build (0x0007)
//   10..11 reserved, 0
//   12..15 image length in bytes, header included (45120)
//   16..19 CRC-32 (IEEE, reflected, init and final xor 0xFFFFFFFF) of the
//          whole image with these four bytes taken as zero
//   20..31 reserved, 0
// Everything the bootloader needs to start a transfer sits in the first
// 16-byte packet. The payload after the header is a fixed pseudo-random
// sequence, so every build produces the same bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

struct FirmwareImageHeader {
    std::uint16_t format = 0;
    std::uint16_t bcdVersion = 0;
    std::uint16_t bcdBuild = 0;
    std::uint32_t length = 0;
    std::uint32_t crc = 0;
};

class FirmwareImageLayout {
public:
    static constexpr std::size_t kHeaderSize = 32;
    static constexpr std::size_t kFirstPacketFields = 16;
    static constexpr std::size_t kCrcOffset = 16;
    static constexpr std::size_t kMaxImageSize = 256 * 1024;
    static constexpr std::size_t kTestImageSize = 45120;
    static constexpr std::uint16_t kFormat = 1;
    static constexpr std::uint16_t kTestBcdVersion = 0x2701;
    static constexpr std::uint16_t kTestBcdBuild = 0x0007;

    // Reads the fields of the first 16 bytes (the CRC stays 0 when fewer
    // than 20 bytes are given). Empty when the magic or format is wrong or
    // the length is impossible.
    static std::optional<FirmwareImageHeader> parseHeader(std::span<const std::uint8_t> bytes);
    static std::uint32_t crc32(std::span<const std::uint8_t> image);
    // Header valid, length equal to the bytes given, CRC right.
    static bool verify(std::span<const std::uint8_t> image);
    static std::vector<std::uint8_t> build(std::uint16_t bcdVersion, std::uint16_t bcdBuild, std::size_t size,
                                           std::uint32_t seed);
    static std::vector<std::uint8_t> buildTestImage();
};

}  // namespace sim
