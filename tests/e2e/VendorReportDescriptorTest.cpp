/*
 * Checks VendorReportDescriptor::build by running its bytes through the host's descriptor parser
 * and capability builder, and comparing the result field by field with the simulated collections.
 * It also checks that shapes build cannot describe are refused with a non-empty error. A last test
 * covers choosing the vendor interface from a list and looking up report lengths in it.
 */
#include <gtest/gtest.h>

#include "devio/platform/HidCollectionCapsBuilder.h"
#include "devio/platform/HidDescriptorParser.h"
#include "sim/VendorHidLayout.h"
#include "tests/e2e/VendorReportDescriptor.h"

namespace e2e::test {
namespace {

// Also sets the output value field's usage so that only page and usage change. Relies on the
// collection having an output value field.
sim::SimCollection withUsage(sim::SimCollection c, std::uint16_t page, std::uint16_t usage) {
    c.caps.usagePage = page;
    c.caps.usage = usage;
    c.caps.outputValueCaps[0].usage = usage;
    return c;
}

struct RoundTripCase {
    const char* name;
    sim::SimInterface iface;
};

// What the host's parser makes of the written descriptor is what the
// simulated host presents for the same interface.
TEST(VendorReportDescriptorTest, HostParserReadsBackTheSimulatedCollections) {
    const RoundTripCase cases[] = {
        {"short and long vendor collections", sim::VendorHidLayout::vendorInterface()},
        {"long only", {1, {sim::VendorHidLayout::longCollection()}}},
        {"two-byte usage on the kinds page", {1, {withUsage(sim::VendorHidLayout::longCollection(), 0xFF43, 0x0302)}}},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto bytes = VendorReportDescriptor::build(c.iface, &error);
        ASSERT_TRUE(bytes) << c.name << ": " << error;
        const auto parsed = devio::HidDescriptorParser::parse(*bytes);
        ASSERT_TRUE(parsed.ok) << c.name << ": " << parsed.error;
        const auto caps = devio::HidCollectionCapsBuilder::buildAll(parsed.descriptor);
        // Compared by index, so the parsed collections must come back in the simulated order.
        ASSERT_EQ(caps.size(), c.iface.collections.size()) << c.name;
        for (std::size_t k = 0; k < caps.size(); ++k) {
            const auto& want = c.iface.collections[k].caps;
            const auto& got = caps[k];
            EXPECT_EQ(got.usagePage, want.usagePage) << c.name;
            EXPECT_EQ(got.usage, want.usage) << c.name;
            EXPECT_EQ(got.inputReportLength, want.inputReportLength) << c.name;
            EXPECT_EQ(got.outputReportLength, want.outputReportLength) << c.name;
            EXPECT_EQ(got.numberInputValueCaps, want.numberInputValueCaps) << c.name;
            EXPECT_EQ(got.numberOutputValueCaps, want.numberOutputValueCaps) << c.name;
            // Fixed values, because build always writes 8-bit value fields and no buttons.
            EXPECT_EQ(got.numberOutputButtonCaps, 0) << c.name;
            ASSERT_EQ(got.outputValueCaps.size(), 1u) << c.name;
            EXPECT_EQ(got.outputValueCaps[0].reportId, want.outputValueCaps[0].reportId) << c.name;
            EXPECT_EQ(got.outputValueCaps[0].reportCount, want.outputValueCaps[0].reportCount) << c.name;
            EXPECT_EQ(got.outputValueCaps[0].bitSize, 8) << c.name;
        }
    }
}

TEST(VendorReportDescriptorTest, RefusesWhatItCannotDescribe) {
    sim::SimCollection mismatched = sim::VendorHidLayout::longCollection();
    // Input length 7 against the unchanged output length breaks the equal-length rule.
    mismatched.caps.inputReportLength = 7;
    const RoundTripCase cases[] = {
        {"pointer collection", sim::VendorHidLayout::pointerInterface()},
        {"no collections", {1, {}}},
        {"input and output lengths differ", {1, {mismatched}}},
        {"not a vendor page", {1, {withUsage(sim::VendorHidLayout::longCollection(), 0x0001, 2)}}},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(VendorReportDescriptor::build(c.iface, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(VendorReportDescriptorTest, PicksTheVendorInterfaceAndItsLengths) {
    const auto found = VendorReportDescriptor::vendorInterface(
        {sim::VendorHidLayout::pointerInterface(), sim::VendorHidLayout::vendorInterface()});
    ASSERT_TRUE(found);
    // The pointer interface comes first in the list and is skipped.
    EXPECT_EQ(found->number, 1u);
    EXPECT_EQ(VendorReportDescriptor::reportLength(*found, 0x10), 7);
    EXPECT_EQ(VendorReportDescriptor::reportLength(*found, 0x11), 20);
    // 0x01 is not declared by either collection.
    EXPECT_EQ(VendorReportDescriptor::reportLength(*found, 0x01), 0);
    EXPECT_FALSE(VendorReportDescriptor::vendorInterface({sim::VendorHidLayout::pointerInterface()}));
}

}  // namespace
}  // namespace e2e::test
