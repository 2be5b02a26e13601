#pragma once
// Parses a HID report descriptor into its collection tree. Short and long
// items, global push/pop, extended usages, report ids. Malformed or
// truncated input gives an error with the offset of the offending item; the
// limits below bound what any input can make the parser allocate.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "devio/platform/HidCollectionTree.h"

namespace devio {

struct HidDescriptorParseResult {
    bool ok = false;
    std::string error;       // empty when ok
    std::size_t offset = 0;  // byte offset of the item that failed
    HidReportDescriptor descriptor;
};

class HidDescriptorParser {
public:
    // The host's own limits (a descriptor is at most 4096 bytes there).
    static constexpr std::size_t kMaxDescriptorBytes = 4096;
    static constexpr std::size_t kMaxCollectionDepth = 32;
    static constexpr std::size_t kMaxPushDepth = 16;
    static constexpr std::size_t kMaxUsagesPerItem = 1024;
    static constexpr std::uint32_t kMaxReportSize = 256;    // bits per element
    static constexpr std::uint32_t kMaxReportCount = 12288;  // elements per item
    static constexpr std::uint64_t kMaxReportBytes = 16384;  // one report, without its id

    static HidDescriptorParseResult parse(std::span<const std::uint8_t> descriptor);
};

}  // namespace devio
