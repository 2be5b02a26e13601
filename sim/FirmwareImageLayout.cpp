/*
 * Reads, checks and builds firmware images. parseHeader takes the big-endian fields from the first
 * bytes, and crc32 checksums the image with the CRC field counted as zero. verify compares both
 * against the actual byte count. build fills the payload from a seeded xorshift generator, writes
 * the header fields and computes the CRC last. Because crc32 skips the CRC bytes, storing the
 * value does not change the checksum it matches.
 */
#include "sim/FirmwareImageLayout.h"

#include <array>

namespace sim {

namespace {

constexpr std::array<std::uint8_t, 4> kMagic{'R', '8', '8', 'F'};
constexpr std::uint32_t kTestSeed = 0x52383846;

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 24);
    b[at + 1] = static_cast<std::uint8_t>(v >> 16);
    b[at + 2] = static_cast<std::uint8_t>(v >> 8);
    b[at + 3] = static_cast<std::uint8_t>(v);
}

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

}  // namespace

std::optional<FirmwareImageHeader> FirmwareImageLayout::parseHeader(std::span<const std::uint8_t> bytes) {
    // The first 16 bytes hold the magic, format, versions and length, so a shorter span is
    // rejected before any field is read.
    if (bytes.size() < kFirstPacketFields) return std::nullopt;
    for (std::size_t i = 0; i < kMagic.size(); ++i) {
        if (bytes[i] != kMagic[i]) return std::nullopt;
    }
    FirmwareImageHeader h;
    h.format = be16(bytes, 4);
    h.bcdVersion = be16(bytes, 6);
    h.bcdBuild = be16(bytes, 8);
    h.length = be32(bytes, 12);
    // The CRC is read only when its four bytes are present; otherwise it stays 0.
    if (bytes.size() >= kCrcOffset + 4) h.crc = be32(bytes, kCrcOffset);
    // The length must be a multiple of 16: 45120, which is 2820 times 16, passes, while 45121
    // fails.
    if (h.format != kFormat || h.length < kHeaderSize || h.length > kMaxImageSize || h.length % 16 != 0) {
        return std::nullopt;
    }
    return h;
}

std::uint32_t FirmwareImageLayout::crc32(std::span<const std::uint8_t> image) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < image.size(); ++i) {
        // Zeroing bytes 16..19 keeps the checksum independent of the value stored there.
        const std::uint8_t byte = (i >= kCrcOffset && i < kCrcOffset + 4) ? 0 : image[i];
        crc ^= byte;
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the reflected
        // polynomial is xored in without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

bool FirmwareImageLayout::verify(std::span<const std::uint8_t> image) {
    const auto h = parseHeader(image);
    return h && image.size() >= kHeaderSize && h->length == image.size() && h->crc == crc32(image);
}

std::vector<std::uint8_t> FirmwareImageLayout::build(std::uint16_t bcdVersion, std::uint16_t bcdBuild,
                                                     std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> image(size, 0);
    // A zero seed would keep xorshift at zero forever, so it is replaced by 1.
    std::uint32_t x = seed ? seed : 1;
    // Only the payload is generated; header bytes not written below, such as 10..11 and 20..31,
    // stay zero.
    for (std::size_t i = kHeaderSize; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        image[i] = static_cast<std::uint8_t>(x >> 24);
    }
    for (std::size_t i = 0; i < kMagic.size(); ++i) image[i] = kMagic[i];
    put16(image, 4, kFormat);
    put16(image, 6, bcdVersion);
    put16(image, 8, bcdBuild);
    put32(image, 12, static_cast<std::uint32_t>(size));
    // The CRC goes in after every other byte is final, since it covers them all.
    put32(image, kCrcOffset, crc32(image));
    return image;
}

std::vector<std::uint8_t> FirmwareImageLayout::buildTestImage() {
    return build(kTestBcdVersion, kTestBcdBuild, kTestImageSize, kTestSeed);
}

}  // namespace sim
