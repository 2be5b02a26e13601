#pragma once
// The parsed form of a HID report descriptor: its collections as a tree, each
// holding the main items (report fields) declared directly inside it. Usages
// are extended usages: usage page in the high 16 bits, usage id in the low.

#include <cstdint>
#include <vector>

namespace devio {

enum class HidReportKind : std::uint8_t { Input = 0, Output = 1, Feature = 2 };

// Collection types as the descriptor codes them; 0x80..0xFF are vendor types
// and kept as they are.
enum class HidCollectionType : std::uint8_t {
    Physical = 0x00,
    Application = 0x01,
    Logical = 0x02,
    Report = 0x03,
    NamedArray = 0x04,
    UsageSwitch = 0x05,
    UsageModifier = 0x06,
};

// One usage or an inclusive range of usages; first == last for a single one.
struct HidUsageRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    bool operator==(const HidUsageRange&) const = default;
};

// An Input, Output or Feature main item with the global and local state it
// was declared under.
struct HidReportField {
    HidReportKind kind = HidReportKind::Input;
    std::uint8_t reportId = 0;  // 0 = the descriptor uses no report ids here
    std::uint32_t reportSize = 0;   // bits per element
    std::uint32_t reportCount = 0;  // elements
    std::uint32_t flags = 0;        // bit 0 constant, bit 1 variable, ...
    std::int64_t logicalMinimum = 0;
    std::int64_t logicalMaximum = 0;
    std::vector<HidUsageRange> usages;  // in declaration order

    bool isConstant() const { return (flags & 0x01) != 0; }
    bool isVariable() const { return (flags & 0x02) != 0; }
    std::uint64_t bits() const { return std::uint64_t{reportSize} * reportCount; }
    bool operator==(const HidReportField&) const = default;
};

struct HidCollectionNode {
    HidCollectionType type = HidCollectionType::Application;
    std::uint32_t usage = 0;  // extended; 0 when the collection names none
    std::vector<HidReportField> fields;
    std::vector<HidCollectionNode> children;

    std::uint16_t usagePage() const { return static_cast<std::uint16_t>(usage >> 16); }
    std::uint16_t usageId() const { return static_cast<std::uint16_t>(usage & 0xFFFF); }
    bool operator==(const HidCollectionNode&) const = default;
};

struct HidReportDescriptor {
    std::vector<HidCollectionNode> collections;  // the top-level collections
    bool usesReportIds = false;
    bool operator==(const HidReportDescriptor&) const = default;
};

}  // namespace devio
