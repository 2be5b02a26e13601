/*
 * Table tests for two classes. HidCollectionRules decides from a collection's caps whether it is
 * accepted, and which bit and mask it stands for. HidReportIdMap picks a report id for an outgoing
 * report. Cases are built with caps(), whose defaults describe an accepted 20-byte collection, so
 * each row changes only what it tests.
 */
#include <gtest/gtest.h>

#include "devio/base/ConfigurationConstants.h"
#include "devio/hardware/HidCollectionRules.h"
#include "devio/hardware/HidReportIdMap.h"

namespace devio {
namespace {

// Defaults are 20-byte input and output reports with one output and one input value cap; only page
// and usage must be given.
HidCollectionCaps caps(std::uint16_t page, std::uint16_t usage, std::uint16_t in = 20, std::uint16_t out = 20,
                       std::uint16_t out_caps = 1, std::uint16_t in_caps = 1) {
    HidCollectionCaps c;
    c.usagePage = page;
    c.usage = usage;
    c.inputReportLength = in;
    c.outputReportLength = out;
    c.numberOutputValueCaps = out_caps;
    c.numberInputValueCaps = in_caps;
    return c;
}

struct UsageCase {
    const char* name;
    HidCollectionCaps caps;
    bool accepted;
    ErrorCode error;
};

TEST(HidCollectionRulesTest, UsagePageAndShapeRules) {
    // On page 0xFF00 only usages 1 and 2 pass. A non-vendor page fails with NotVendorUsagePage
    // rather than NotTvrCollection, and on page 0xFF43 some usages are refused as listed. Shape
    // also counts: two output caps, no input cap, or unequal report lengths are refused.
    const UsageCase cases[] = {
        {"vendor page short", caps(0xFF00, 1, 7, 7), true, NoError},
        {"vendor page long", caps(0xFF00, 2), true, NoError},
        {"vendor page other usage", caps(0xFF00, 3), false, NotTvrCollection},
        {"kinds page 0x0302: long of short+long", caps(0xFF43, 0x0302), true, NoError},
        {"kinds page 0x0104: not expected", caps(0xFF43, 0x0104), false, NotTvrCollection},
        {"kinds page 0x0303: not one bit", caps(0xFF43, 0x0303), false, NotTvrCollection},
        {"kinds page 0x0000", caps(0xFF43, 0x0000), false, NotTvrCollection},
        {"generic desktop mouse", caps(0x0001, 2), false, NotVendorUsagePage},
        {"two output caps", caps(0xFF00, 2, 20, 20, 2, 1), false, NotTvrCollection},
        {"no input cap", caps(0xFF00, 2, 20, 20, 1, 0), false, NotTvrCollection},
        {"mismatched report sizes", caps(0xFF00, 2, 20, 7), false, NotTvrCollection},
    };
    for (const auto& c : cases) {
        const CollectionVerdict verdict = HidCollectionRules::check(c.caps);
        EXPECT_EQ(verdict.accepted, c.accepted) << c.name;
        EXPECT_EQ(verdict.error, c.error) << c.name;
    }
}

// bit_index is reported even for the refused usages 0x0104 and 0x0303.
TEST(HidCollectionRulesTest, KindsPageReportsTheBitIndexItDecidedOn) {
    EXPECT_EQ(HidCollectionRules::check(caps(0xFF43, 0x0302)).bit_index, 1);
    EXPECT_EQ(HidCollectionRules::check(caps(0xFF43, 0x0104)).bit_index, 2);
    EXPECT_EQ(HidCollectionRules::check(caps(0xFF43, 0x0303)).bit_index, 8);
}

struct MaskCase {
    const char* name;
    std::uint16_t pid;
    std::uint16_t page;
    std::uint16_t usage;
    int bit;
    int mask;
};

// The bit depends on usage alone, while the mask also depends on pid and page. On 0xFF00 the
// target pid gets mask 3 (bits 1 and 2 together), but the long-only pid gets 2 even for its short
// collection. On 0xFF43 the mask follows the usage.
TEST(HidCollectionRulesTest, CollectionBitAndMask) {
    const MaskCase cases[] = {
        {"short collection of a two-collection device", kTargetApplicationPid, 0xFF00, 1, 1, 3},
        {"long collection of a two-collection device", kTargetApplicationPid, 0xFF00, 2, 2, 3},
        {"long-only product", kLongOnlyPid, 0xFF00, 2, 2, 2},
        {"long-only product, short collection", kLongOnlyPid, 0xFF00, 1, 1, 2},
        {"kinds page declares its mask", kTargetApplicationPid, 0xFF43, 0x0302, 2, 3},
        {"kinds page, one kind only", kTargetApplicationPid, 0xFF43, 0x0404, 4, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HidCollectionRules::collection_bit(c.usage), c.bit) << c.name;
        EXPECT_EQ(HidCollectionRules::collection_mask(c.pid, c.page, c.usage), c.mask) << c.name;
    }
}

struct ChoiceCase {
    const char* name;
    std::vector<std::pair<std::uint8_t, std::uint16_t>> ids;
    std::size_t size;
    Byte expected_id;
    std::size_t expected_length;
};

// choose writes into byte 0 the smallest id whose length is at least the report size, and returns
// that length without resizing the report. So 8 bytes on {0x10:7, 0x11:20} become id 0x11 with
// length 20. When no id fits, or there are none, byte 0 stays and the fallback 64 passed in is
// returned.
TEST(HidReportIdMapTest, ChoosesTheSmallestIdThatFitsAndItsLength) {
    const ChoiceCase cases[] = {
        {"short report on a node with both", {{0x10, 7}, {0x11, 20}}, 7, 0x10, 7},
        {"8 bytes on a node with both", {{0x10, 7}, {0x11, 20}}, 8, 0x11, 20},
        {"short report on a long-only collection", {{0x11, 20}}, 7, 0x11, 20},
        {"too long for every id keeps byte 0", {{0x11, 20}}, 21, 0xAA, 64},
        {"no ids keeps byte 0", {}, 7, 0xAA, 64},
    };
    for (const auto& c : cases) {
        HidReportIdMap map;
        for (const auto& [id, length] : c.ids) map.add(id, length);
        std::vector<Byte> report(c.size, 0);
        // 0xAA marks byte 0 so that a kept byte is visible.
        report[0] = 0xAA;
        EXPECT_EQ(map.choose(report, 64), c.expected_length) << c.name;
        EXPECT_EQ(report[0], c.expected_id) << c.name;
        EXPECT_EQ(report.size(), c.size) << c.name;
    }
}

}  // namespace
}  // namespace devio
