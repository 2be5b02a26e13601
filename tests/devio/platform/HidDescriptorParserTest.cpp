/*
 * Tests that the HID report descriptor parser turns item bytes into a tree of collections holding
 * their report fields, and that malformed input gives an error text, the byte offset of the
 * failing item and an empty tree. Small builders assemble expected trees, which are compared with
 * the parser result through operator==. Corpus descriptors from hidcorpus feed both the tree
 * checks and the capability checks. For capabilities, the parsed descriptor goes through
 * HidCollectionCapsBuilder, and sameCaps compares the per-collection result with hand-written
 * expectations. Parameterized suites cover the error corpus and the capability corpus, and a
 * prefix loop checks that cutting a descriptor short ends in an error.
 */
#include "devio/platform/HidDescriptorParser.h"

#include <gtest/gtest.h>

#include <string>

#include "devio/platform/HidCollectionCapsBuilder.h"
#include "tests/support/HidDescriptorCorpus.h"

namespace devio {
namespace {

using hidcorpus::Bytes;

// Packs the page into the high 16 bits and the id into the low 16, so usage(0xFF00, 6) is
// 0xFF000006 and usage(9, 5) is 0x00090005; expected usages in every test are written this way.
constexpr std::uint32_t usage(std::uint16_t page, std::uint16_t id) { return (std::uint32_t{page} << 16) | id; }

// Fills a field in the order the tests read it: kind, report id, bit size, element count, the raw
// main-item data byte as flags (0x81 0x02 yields flags 0x02 in the push test), logical range and
// usage ranges.
HidReportField field(HidReportKind kind, std::uint8_t reportId, std::uint32_t size, std::uint32_t count,
                     std::uint32_t flags, std::int64_t logicalMin, std::int64_t logicalMax,
                     std::vector<HidUsageRange> usages) {
    HidReportField f;
    f.kind = kind;
    f.reportId = reportId;
    f.reportSize = size;
    f.reportCount = count;
    f.flags = flags;
    f.logicalMinimum = logicalMin;
    f.logicalMaximum = logicalMax;
    f.usages = std::move(usages);
    return f;
}

// A range whose minimum and maximum are the same usage, the shape a single Usage item produces.
HidUsageRange one(std::uint32_t u) { return {u, u}; }

HidCollectionNode node(HidCollectionType type, std::uint32_t u, std::vector<HidReportField> fields,
                       std::vector<HidCollectionNode> children = {}) {
    // Aggregate order is type, usage, fields, children; children default to empty so leaf
    // collections need only three arguments.
    return {type, u, std::move(fields), std::move(children)};
}

HidDescriptorParseResult parse(const Bytes& bytes) { return HidDescriptorParser::parse(bytes); }

// Expected tree for one vendor-page application collection holding an input and an output field
// under the same report id, each with count 8-bit elements, range 0..255 and the same single
// usage.
HidCollectionNode vendorNode(std::uint16_t u, std::uint8_t id, std::uint32_t count) {
    const std::uint32_t full = usage(0xFF00, u);
    return node(HidCollectionType::Application, full,
                {field(HidReportKind::Input, id, 8, count, 0x02, 0, 255, {one(full)}),
                 field(HidReportKind::Output, id, 8, count, 0x02, 0, 255, {one(full)})});
}

// ---- collection trees ----

TEST(HidDescriptorParser, VendorInterfaceHasTwoApplicationCollections) {
    const auto r = parse(hidcorpus::vendorInterface());
    ASSERT_TRUE(r.ok) << r.error;
    // Two applications: usage 1 with id 0x10 and 6 bytes each way, usage 2 with id 0x11 and 19.
    // The trailing flag is true here and in the nested test, whose fields carry report ids, and
    // false for the boot mouse, whose fields all have id 0.
    const HidReportDescriptor expected{{vendorNode(1, 0x10, 6), vendorNode(2, 0x11, 19)}, true};
    EXPECT_EQ(r.descriptor, expected);
}

TEST(HidDescriptorParser, BootMouseNestsAPhysicalCollection) {
    const auto r = parse(hidcorpus::bootMouse());
    ASSERT_TRUE(r.ok) << r.error;
    // The three 1-bit fields share one range usage 9:1..9:3. The 5-bit field has no usages but
    // still reports logical 0..1 because the global range carries over from the buttons. The two
    // 8-bit fields list one usage each with range -127..127.
    const auto pointer = node(HidCollectionType::Physical, usage(1, 1),
                              {field(HidReportKind::Input, 0, 1, 3, 0x02, 0, 1, {{usage(9, 1), usage(9, 3)}}),
                               field(HidReportKind::Input, 0, 5, 1, 0x01, 0, 1, {}),
                               field(HidReportKind::Input, 0, 8, 2, 0x06, -127, 127,
                                     {one(usage(1, 0x30)), one(usage(1, 0x31))})});
    // The application holds no fields of its own; every field sits in its physical child.
    const HidReportDescriptor expected{{node(HidCollectionType::Application, usage(1, 2), {}, {pointer})}, false};
    EXPECT_EQ(r.descriptor, expected);
}

TEST(HidDescriptorParser, NestedCollectionsKeepTheirOrderAndReportIds) {
    // No Logical Minimum or Maximum appears, so every field here expects 0..0. The feature field
    // must stay in the physical collection, and the id 6 input must land on the application after
    // the logical collection closes, not on the last child.
    const Bytes bytes = {
        0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01,  // Consumer Control application
        0x09, 0x02, 0xA1, 0x02,              //   logical
        0x09, 0x03, 0xA1, 0x00,              //     physical
        0x85, 0x05, 0x75, 0x10, 0x95, 0x01, 0x09, 0x04, 0xB1, 0x02,  // feature, id 5
        0xC0,                                //     end physical
        0x09, 0x05, 0xA1, 0x80,              //     vendor-defined collection type
        0xC0,                                //     end
        0xC0,                                //   end logical
        0x85, 0x06, 0x75, 0x08, 0x95, 0x02, 0x09, 0x06, 0x81, 0x02,  // input, id 6
        0xC0,                                // end application
        0x09, 0x07, 0xA1, 0x01, 0xC0,        // a second, empty application
    };
    const auto r = parse(bytes);
    ASSERT_TRUE(r.ok) << r.error;
    const auto physical = node(HidCollectionType::Physical, usage(0x0C, 3),
                               {field(HidReportKind::Feature, 5, 16, 1, 0x02, 0, 0, {one(usage(0x0C, 4))})});
    // A collection type byte outside the named enumerators is kept as its raw value rather than
    // rejected.
    const auto vendorType = node(static_cast<HidCollectionType>(0x80), usage(0x0C, 5), {});
    const auto logical = node(HidCollectionType::Logical, usage(0x0C, 2), {}, {physical, vendorType});
    const auto app = node(HidCollectionType::Application, usage(0x0C, 1),
                          {field(HidReportKind::Input, 6, 8, 2, 0x02, 0, 0, {one(usage(0x0C, 6))})}, {logical});
    // An application with no items still appears as its own top-level node, after the first.
    const HidReportDescriptor expected{{app, node(HidCollectionType::Application, usage(0x0C, 7), {})}, true};
    EXPECT_EQ(r.descriptor, expected);
}

// Before Push the globals are page 0xFF00, id 1, size 8 and count 4. Between Push and Pop they
// become page 9, id 2, size 1 and count 16. After Pop the Usage 0x06 must resolve against page
// 0xFF00 again, and the field must take id 1 with 8 x 4.
TEST(HidDescriptorParser, PopRestoresPushedGlobals) {
    const Bytes bytes = {
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
        0x85, 0x01, 0x75, 0x08, 0x95, 0x04,
        0xA4,                    // Push
        0x05, 0x09, 0x85, 0x02, 0x75, 0x01, 0x95, 0x10,
        0x09, 0x05, 0x81, 0x02,  // uses the pushed-over state
        0xB4,                    // Pop
        0x09, 0x06, 0x81, 0x02,  // back to page 0xFF00, id 1, 8 x 4
        0xC0,
    };
    const auto r = parse(bytes);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.descriptor.collections.size(), 1u);
    const auto& fields = r.descriptor.collections[0].fields;
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0], field(HidReportKind::Input, 2, 1, 16, 0x02, 0, 0, {one(usage(9, 5))}));
    EXPECT_EQ(fields[1], field(HidReportKind::Input, 1, 8, 4, 0x02, 0, 0, {one(usage(0xFF00, 6))}));
}

// Long items (0xFE, a data length, a tag, then the data) are skipped whatever their length. A
// 4-byte Usage holds its page in the upper half: the little-endian 01 00 0C 00 reads as
// 0x000C0001, usage(0x0C, 1).
TEST(HidDescriptorParser, LongItemsAreSkippedAndExtendedUsagesKeepTheirPage) {
    const Bytes bytes = {
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
        0xFE, 0x02, 0x10, 0xAA, 0xBB,              // long item, two data bytes
        0x0B, 0x01, 0x00, 0x0C, 0x00,              // Usage (Consumer 0x0001), extended
        0x1B, 0x10, 0x00, 0x09, 0x00,              // Usage Minimum (Button 0x10), extended
        0x29, 0x20,                                // Usage Maximum (0x20) on page 0xFF00
        0xFE, 0x00, 0x11,                          // long item without data
        0x75, 0x08, 0x95, 0x01, 0x81, 0x02,
        0xC0,
    };
    const auto r = parse(bytes);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.descriptor.collections.size(), 1u);
    ASSERT_EQ(r.descriptor.collections[0].fields.size(), 1u);
    // The range keeps the page 9 minimum from the extended item, while the 1-byte maximum takes
    // the current global page 0xFF00; the parser stores a range that spans two pages as it is.
    const std::vector<HidUsageRange> expected = {one(usage(0x0C, 1)), {usage(9, 0x10), usage(0xFF00, 0x20)}};
    EXPECT_EQ(r.descriptor.collections[0].fields[0].usages, expected);
}

TEST(HidDescriptorParser, LogicalMaximumIsUnsignedUnlessTheMinimumIsNegative) {
    // The first field has minimum 0, so maximum byte 0xFF reads as 255. The second has minimum
    // byte 0x80, read as -128, so the same 0xFF maximum is read signed as -1.
    const Bytes bytes = {0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x25, 0xFF, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02,
                         0x15, 0x80, 0x25, 0xFF, 0x81, 0x02, 0xC0};
    const auto r = parse(bytes);
    ASSERT_TRUE(r.ok) << r.error;
    const auto& fields = r.descriptor.collections.at(0).fields;
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].logicalMaximum, 255);
    EXPECT_EQ(fields[1].logicalMinimum, -128);
    EXPECT_EQ(fields[1].logicalMaximum, -1);
}

// ---- malformed input ----

Bytes repeated(std::initializer_list<std::uint8_t> item, std::size_t times, Bytes tail = {}) {
    Bytes out;
    // Appends times copies of item and then tail; repeated({0xA4}, 17) is 17 Push bytes, the 17th
    // at offset 16.
    for (std::size_t k = 0; k < times; ++k) out.insert(out.end(), item.begin(), item.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// name labels the case, error is the exact expected text and offset is where the failing item
// starts (or the end of input for unclosed constructs).
struct BadCase {
    const char* name;
    Bytes bytes;
    std::string error;
    std::size_t offset;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class HidDescriptorParserErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(HidDescriptorParserErrors, GiveAnErrorWithItsOffset) {
    const BadCase& c = GetParam();
    const auto r = parse(c.bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.offset, c.offset);
    // A failed parse must not leave a partial tree behind.
    EXPECT_TRUE(r.descriptor.collections.empty());
}

// Usage then Collection(Application), four bytes, so errors in a tail appended by withOpen report
// offsets from 4 upward.
const Bytes kOpen = {0x09, 0x01, 0xA1, 0x01};

Bytes withOpen(Bytes tail) {
    Bytes out = kOpen;
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Offsets traced from the bytes: CollectionNotClosed ends after 4 + 2 bytes, so 6. PushTooDeep
// fails on the 17th Push, so 16 pushes fit. CollectionsTooDeep fails at 33 x 2 - 2 = 64, so 32
// levels fit. TooManyUsages fails at 2048, so 1024 usages fit. ReportTooLong points at the main
// item after 4 + 3 + 3 bytes. UsageMinimumAboveMaximum is reported at the maximum item.
INSTANTIATE_TEST_SUITE_P(
    Corpus, HidDescriptorParserErrors,
    ::testing::Values(
        BadCase{"TruncatedShortItem", {0x06, 0x00}, "truncated item", 0},
        BadCase{"TruncatedFourByteItem", withOpen({0x27, 0xFF, 0xFF}), "truncated item", 4},
        BadCase{"TruncatedLongItemHeader", {0xFE, 0x05}, "truncated long item", 0},
        BadCase{"TruncatedLongItemData", withOpen({0xFE, 0x05, 0x10, 0x00}), "truncated long item", 4},
        BadCase{"ReservedItemType", {0x0C}, "reserved item type", 0},
        BadCase{"UnknownMainItem", withOpen({0x00}), "unknown main item", 4},
        BadCase{"UnknownGlobalItem", {0xC4, 0x00}, "unknown global item", 0},
        BadCase{"EndWithoutCollection", {0xC0}, "end collection without collection", 0},
        BadCase{"CollectionNotClosed", withOpen({0x75, 0x08}), "collection not closed at end of descriptor", 6},
        BadCase{"PopWithoutPush", {0xB4}, "pop without push", 0},
        BadCase{"PushTooDeep", repeated({0xA4}, 17), "push stack overflow", 16},
        BadCase{"ReportSizeTooLarge", {0x76, 0x01, 0x01}, "report size too large", 0},
        BadCase{"ReportIdZero", {0x85, 0x00}, "invalid report id", 0},
        BadCase{"ReportIdTooLarge", {0x86, 0x00, 0x01}, "invalid report id", 0},
        BadCase{"ReportCountTooLarge", {0x96, 0x01, 0x30}, "report count too large", 0},
        BadCase{"ReportTooLong", withOpen({0x76, 0x00, 0x01, 0x96, 0x00, 0x30, 0x81, 0x02}), "report too long", 10},
        BadCase{"CollectionsTooDeep", repeated({0xA1, 0x00}, 33), "collections nested too deep", 64},
        BadCase{"TooManyUsages", repeated({0x09, 0x01}, 1025), "too many usages", 2048},
        BadCase{"UsageMinimumAboveMaximum", {0x19, 0x05, 0x29, 0x04}, "usage minimum above maximum", 2},
        BadCase{"NestedDelimiter", {0xA9, 0x01, 0xA9, 0x01}, "nested delimiter", 2},
        BadCase{"DelimiterCloseWithoutOpen", {0xA9, 0x00}, "delimiter close without open", 0},
        BadCase{"DelimiterNotClosed", {0xA9, 0x01}, "delimiter not closed at end of descriptor", 2},
        BadCase{"MainItemInsideDelimiter", withOpen({0xA9, 0x01, 0x81, 0x02}), "main item inside a delimiter", 6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HidDescriptorParser, RefusesADescriptorLongerThanTheHostAllows) {
    // Filled with Pop bytes, so the expected "descriptor too long" rather than "pop without push"
    // shows that the size limit is checked before any item is read.
    const Bytes big(HidDescriptorParser::kMaxDescriptorBytes + 1, 0xB4);
    const auto r = parse(big);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "descriptor too long");
}

TEST(HidDescriptorParser, EveryPrefixOfAValidDescriptorEndsCleanly) {
    // Cutting a real descriptor anywhere must give an error, never a crash
    // and never a silently shorter tree.
    const Bytes full = hidcorpus::vendorInterface();
    // n stops short of the full length, whose successful parse the tree tests already cover.
    for (std::size_t n = 1; n < full.size(); ++n) {
        const auto r = parse(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)));
        // Complete only at item boundaries outside every collection: after
        // the leading Usage Page and Usage of each collection, and after the
        // first End Collection.
        const bool complete = n == 3 || n == 5 || n == 27 || n == 30 || n == 32;
        // On a mismatch, prints the prefix length and the parser's error text.
        EXPECT_EQ(r.ok, complete) << "prefix " << n << ": " << r.error;
    }
}

// ---- capabilities ----

struct CapsCase {
    // A corpus descriptor and the per-collection capabilities expected from buildAll, in
    // collection order.
    const char* name;
    Bytes bytes;
    std::vector<HidCollectionCaps> expected;
};

// length counts the report id byte, so vendorCaps(1, 0x10, 7) matches the 6-byte reports; the
// output value cap's report count is length - 1 elements of 8 bits.
HidCollectionCaps vendorCaps(std::uint16_t u, std::uint8_t id, std::uint16_t length) {
    HidCollectionCaps c;
    c.usagePage = 0xFF00;
    c.usage = u;
    c.inputReportLength = length;
    c.outputReportLength = length;
    c.numberLinkCollectionNodes = 1;
    c.numberInputValueCaps = 1;
    c.numberInputDataIndices = 1;
    c.numberOutputValueCaps = 1;
    c.numberOutputDataIndices = 1;
    c.outputValueCaps = {{id, 8, static_cast<std::uint16_t>(length - 1), false, u}};
    return c;
}

// Two link nodes for the application and its physical child, one button cap for the three-button
// range, two value caps, and 3 + 2 data indices.
HidCollectionCaps mouseCaps() {
    HidCollectionCaps c;
    c.usagePage = 1;
    c.usage = 2;
    c.inputReportLength = 4;  // 3 bytes, no report id, plus the id byte
    c.numberLinkCollectionNodes = 2;
    c.numberInputButtonCaps = 1;
    c.numberInputValueCaps = 2;
    c.numberInputDataIndices = 5;
    return c;
}

HidCollectionCaps keyboardCaps() {
    HidCollectionCaps c;
    c.usagePage = 1;
    c.usage = 6;
    c.inputReportLength = 9;
    c.outputReportLength = 2;
    c.numberLinkCollectionNodes = 1;
    c.numberInputButtonCaps = 2;
    // One data index per usage: 8 plus 102.
    c.numberInputDataIndices = 8 + 102;
    c.numberOutputButtonCaps = 1;
    c.numberOutputDataIndices = 5;
    c.outputButtonCaps = {{0, true, 1}};
    return c;
}

// Compares twelve scalar counts and lengths, then the output value and button cap lists element by
// element. It writes the first difference into *why, which must not be null, and returns false at
// that point.
bool sameCaps(const HidCollectionCaps& a, const HidCollectionCaps& b, std::string* why) {
    const auto fieldsOf = [](const HidCollectionCaps& c) {
        // Putting the scalars in an int vector allows one comparison, but a mismatch reports only
        // "counts or lengths differ", not which one.
        return std::vector<int>{c.usagePage, c.usage, c.inputReportLength, c.outputReportLength,
                                c.featureReportLength, c.numberLinkCollectionNodes, c.numberInputButtonCaps,
                                c.numberInputValueCaps, c.numberInputDataIndices, c.numberOutputButtonCaps,
                                c.numberOutputValueCaps, c.numberOutputDataIndices};
    };
    if (fieldsOf(a) != fieldsOf(b)) {
        *why = "counts or lengths differ";
        return false;
    }
    if (a.outputValueCaps.size() != b.outputValueCaps.size() || a.outputButtonCaps.size() != b.outputButtonCaps.size()) {
        *why = "cap lists differ in size";
        return false;
    }
    for (std::size_t k = 0; k < a.outputValueCaps.size(); ++k) {
        const auto& x = a.outputValueCaps[k];
        const auto& y = b.outputValueCaps[k];
        if (x.reportId != y.reportId || x.bitSize != y.bitSize || x.reportCount != y.reportCount ||
            x.isRange != y.isRange || x.usage != y.usage) {
            *why = "value cap " + std::to_string(k) + " differs";
            return false;
        }
    }
    for (std::size_t k = 0; k < a.outputButtonCaps.size(); ++k) {
        const auto& x = a.outputButtonCaps[k];
        const auto& y = b.outputButtonCaps[k];
        if (x.reportId != y.reportId || x.isRange != y.isRange || x.usage != y.usage) {
            *why = "button cap " + std::to_string(k) + " differs";
            return false;
        }
    }
    return true;
}

void PrintTo(const CapsCase& c, std::ostream* os) { *os << c.name; }

class HidCollectionCapsFromDescriptor : public ::testing::TestWithParam<CapsCase> {};

TEST_P(HidCollectionCapsFromDescriptor, MatchTheHostsCapabilities) {
    const CapsCase& c = GetParam();
    const auto r = parse(c.bytes);
    ASSERT_TRUE(r.ok) << r.error;
    // buildAll yields one entry per top-level collection, in order, so entries are compared by
    // index.
    const auto caps = HidCollectionCapsBuilder::buildAll(r.descriptor);
    ASSERT_EQ(caps.size(), c.expected.size());
    for (std::size_t k = 0; k < caps.size(); ++k) {
        std::string why;
        EXPECT_TRUE(sameCaps(caps[k], c.expected[k], &why)) << "collection " << k << ": " << why;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, HidCollectionCapsFromDescriptor,
    ::testing::Values(CapsCase{"VendorInterface", hidcorpus::vendorInterface(),
                               {vendorCaps(1, 0x10, 7), vendorCaps(2, 0x11, 20)}},
                      CapsCase{"BootMouse", hidcorpus::bootMouse(), {mouseCaps()}},
                      CapsCase{"BootKeyboard", hidcorpus::bootKeyboard(), {keyboardCaps()}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HidCollectionCapsBuilder, ReportLengthsArePerReportIdAndCountPadding) {
    // Id 2 keeps report size 8 from id 1 because Report Size is global; the 3-bit item is constant
    // padding and gets no cap. Id 1 is reopened later with 1-bit elements, so its lengths add up
    // across both items.
    const Bytes bytes = {
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
        0x85, 0x01, 0x75, 0x08, 0x95, 0x03, 0x09, 0x01, 0x91, 0x02,  // id 1: 3 bytes
        0x85, 0x02, 0x95, 0x0A, 0x09, 0x01, 0x91, 0x02,              // id 2: 10 bytes
        0x75, 0x03, 0x95, 0x01, 0x91, 0x01,                          //       3 bits of padding
        0x85, 0x01, 0x75, 0x01, 0x95, 0x04, 0x09, 0x02, 0x91, 0x02,  // id 1 again: 4 bits
        0xC0,
    };
    const auto r = parse(bytes);
    ASSERT_TRUE(r.ok) << r.error;
    const auto& top = r.descriptor.collections.at(0);
    // Id 1: 3 bytes plus 4 bits is 28 bits, 4 bytes, plus the id byte gives 5. Id 2: 10 bytes plus
    // 3 padding bits is 83 bits, 11 bytes, plus 1 gives 12.
    const std::map<std::uint8_t, std::uint16_t> expected = {{1, 1 + 4}, {2, 1 + 11}};
    EXPECT_EQ(HidCollectionCapsBuilder::reportLengths(top, HidReportKind::Output), expected);
    EXPECT_TRUE(HidCollectionCapsBuilder::reportLengths(top, HidReportKind::Input).empty());
    const auto caps = HidCollectionCapsBuilder::build(top);
    // The collection's output length is the largest per-id length, 12; with no input fields the
    // input length stays 0.
    EXPECT_EQ(caps.outputReportLength, 12);
    EXPECT_EQ(caps.inputReportLength, 0);
    // One value cap per data item, a button cap for the one-bit item.
    ASSERT_EQ(caps.outputValueCaps.size(), 2u);
    EXPECT_EQ(caps.outputValueCaps[0].reportId, 1);
    EXPECT_EQ(caps.outputValueCaps[1].reportId, 2);
    EXPECT_EQ(caps.outputValueCaps[1].reportCount, 10);
    ASSERT_EQ(caps.outputButtonCaps.size(), 1u);
    EXPECT_EQ(caps.outputButtonCaps[0].reportId, 1);
}

TEST(HidCollectionCapsBuilder, ValueItemWithMoreUsagesThanElementsKeepsOnlyTheUsed) {
    // Report count 2 with three usages: the third usage is not reported.
    const Bytes bytes = {0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x09, 0x30, 0x09, 0x31, 0x09, 0x32,
                         0x75, 0x08, 0x95, 0x02, 0x91, 0x02, 0xC0};
    // Usages 0x30, 0x31 and 0x32 on page 1 against two 8-bit elements: only the first two get a
    // cap, each with count 1, and the usage field holds the id without its page.
    const auto r = parse(bytes);
    ASSERT_TRUE(r.ok) << r.error;
    const auto caps = HidCollectionCapsBuilder::build(r.descriptor.collections.at(0));
    ASSERT_EQ(caps.outputValueCaps.size(), 2u);
    EXPECT_EQ(caps.outputValueCaps[0].usage, 0x30);
    EXPECT_EQ(caps.outputValueCaps[0].reportCount, 1);
    EXPECT_EQ(caps.outputValueCaps[1].usage, 0x31);
    EXPECT_EQ(caps.outputValueCaps[1].reportCount, 1);
    EXPECT_EQ(caps.numberOutputDataIndices, 2);
}

}  // namespace
}  // namespace devio
