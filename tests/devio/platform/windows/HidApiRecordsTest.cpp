// What SetupAPI, cfgmgr32 and hid.dll hand back, recorded as the structures
// the API fills in, turned into the host layer's types.

#include <gtest/gtest.h>

#include <cstring>

#include "devio/platform/windows/HidApiRecords.h"
// After windows.h, which HidApiRecords.h brings:
#include <cfgmgr32.h>

namespace devio::platform {
namespace {

// The vendor collection of an application-mode mouse: 20-byte long reports,
// report id 0x11, one output value cap of 19 bytes.
HIDP_CAPS recordedLongCollection() {
    // Zero-initialised, so every count not set below reads as zero, NumberOutputButtonCaps among
    // them; the tests that need an output button cap raise that count themselves.
    HIDP_CAPS caps{};
    caps.Usage = 0x0002;
    caps.UsagePage = 0xFF43;
    caps.InputReportByteLength = 20;
    caps.OutputReportByteLength = 20;
    caps.FeatureReportByteLength = 0;
    caps.NumberLinkCollectionNodes = 1;
    caps.NumberInputValueCaps = 1;
    caps.NumberInputDataIndices = 1;
    caps.NumberOutputValueCaps = 1;
    caps.NumberOutputDataIndices = 1;
    return caps;
}

// Builds one non-range value cap on the collection's usage page: with IsRange FALSE the NotRange
// member of the union carries the usage, and the range test later overwrites that union through
// Range.
HIDP_VALUE_CAPS recordedValueCap(UCHAR reportId, USHORT bitSize, USHORT count, USAGE usage) {
    HIDP_VALUE_CAPS cap{};
    cap.UsagePage = 0xFF43;
    cap.ReportID = reportId;
    cap.BitSize = bitSize;
    cap.ReportCount = count;
    cap.IsRange = FALSE;
    cap.NotRange.Usage = usage;
    return cap;
}

// One value cap is announced and one is passed, with no button caps. Lengths and counts are copied
// field by field, and the one output value cap keeps report id 0x11, a size of 8 bits and a count
// of 19, which makes 19 bytes.
TEST(HidApiRecords, CollectionTakesTheCapsAndTheAnnouncedOutputValueCaps) {
    const HidCollectionCaps c =
        HidApiRecords::collection(recordedLongCollection(), {recordedValueCap(0x11, 8, 19, 0x0002)}, {});
    EXPECT_EQ(c.usagePage, 0xFF43);
    EXPECT_EQ(c.usage, 0x0002);
    EXPECT_EQ(c.inputReportLength, 20);
    EXPECT_EQ(c.outputReportLength, 20);
    EXPECT_EQ(c.numberLinkCollectionNodes, 1);
    EXPECT_EQ(c.numberOutputValueCaps, 1);
    ASSERT_EQ(c.outputValueCaps.size(), 1u);
    EXPECT_EQ(c.outputValueCaps[0].reportId, 0x11);
    EXPECT_EQ(c.outputValueCaps[0].bitSize, 8);
    EXPECT_EQ(c.outputValueCaps[0].reportCount, 19);
    EXPECT_FALSE(c.outputValueCaps[0].isRange);
    EXPECT_EQ(c.outputValueCaps[0].usage, 0x0002);
    EXPECT_TRUE(c.outputButtonCaps.empty());
}

// With IsRange set, the Range member of the union is the live one, so the converted usage is
// UsageMin: 0x0001 for the value cap and 0x0009 for the button cap.
TEST(HidApiRecords, RangesGiveTheirFirstUsage) {
    HIDP_VALUE_CAPS value = recordedValueCap(0x10, 8, 6, 0);
    value.IsRange = TRUE;
    value.Range.UsageMin = 0x0001;
    value.Range.UsageMax = 0x0006;
    HIDP_BUTTON_CAPS button{};
    button.ReportID = 0x10;
    button.IsRange = TRUE;
    button.Range.UsageMin = 0x0009;
    button.Range.UsageMax = 0x000C;
    HIDP_CAPS caps = recordedLongCollection();
    // Needed: left at zero, the button record would be dropped as unannounced, as the next test
    // shows.
    caps.NumberOutputButtonCaps = 1;
    const HidCollectionCaps c = HidApiRecords::collection(caps, {value}, {button});
    ASSERT_EQ(c.outputValueCaps.size(), 1u);
    EXPECT_TRUE(c.outputValueCaps[0].isRange);
    EXPECT_EQ(c.outputValueCaps[0].usage, 0x0001);
    ASSERT_EQ(c.outputButtonCaps.size(), 1u);
    EXPECT_TRUE(c.outputButtonCaps[0].isRange);
    EXPECT_EQ(c.outputButtonCaps[0].usage, 0x0009);
}

// Two value caps arrive for one announced, and one button cap for none. The result keeps only the
// first value cap and no button cap, so the list is cut at the announced count, not at the size of
// the input.
TEST(HidApiRecords, CapsBeyondWhatTheCollectionAnnouncesAreIgnored) {
    // hid.dll returns as many as the buffer holds; only the announced ones are the collection's.
    HIDP_CAPS caps = recordedLongCollection();
    caps.NumberOutputValueCaps = 1;
    caps.NumberOutputButtonCaps = 0;
    HIDP_BUTTON_CAPS stray{};
    const HidCollectionCaps c = HidApiRecords::collection(
        caps, {recordedValueCap(0x11, 8, 19, 2), recordedValueCap(0x12, 8, 63, 3)}, {stray});
    EXPECT_EQ(c.outputValueCaps.size(), 1u);
    EXPECT_TRUE(c.outputButtonCaps.empty());
}

// Three are announced and one arrives. numberOutputValueCaps still reports 3 while the list holds
// only the one record, so loops over the caps must be sized by the vector, not by the count.
TEST(HidApiRecords, FewerCapsThanAnnouncedTakeWhatCame) {
    HIDP_CAPS caps = recordedLongCollection();
    caps.NumberOutputValueCaps = 3;
    const HidCollectionCaps c = HidApiRecords::collection(caps, {recordedValueCap(0x11, 8, 19, 2)}, {});
    EXPECT_EQ(c.numberOutputValueCaps, 3);
    EXPECT_EQ(c.outputValueCaps.size(), 1u);
}

// Vendor, product and version number pass through unchanged; Size is filled only as for a real
// call.
TEST(HidApiRecords, AttributesCarryIdsAndVersion) {
    HIDD_ATTRIBUTES raw{};
    raw.Size = sizeof raw;
    raw.VendorID = 0x1209;
    raw.ProductID = 0x0002;
    raw.VersionNumber = 0x2701;
    const HidAttributes a = HidApiRecords::attributes(raw);
    EXPECT_EQ(a.vendorId, 0x1209);
    EXPECT_EQ(a.productId, 0x0002);
    EXPECT_EQ(a.version, 0x2701);
}

// The whole path is lowered, hex digits and the GUID included, so paths compare equal however the
// API cased them. Instance ids get the same treatment.
TEST(HidApiRecords, DevicePathsAreLowerCaseUtf8) {
    const wchar_t* recorded =
        L"\\\\?\\HID#VID_1209&PID_0001&MI_02&Col02#8&2E1A2B3C&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    EXPECT_EQ(HidApiRecords::devicePath(recorded),
              "\\\\?\\hid#vid_1209&pid_0001&mi_02&col02#8&2e1a2b3c&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    // A null path gives an empty string rather than a failure.
    EXPECT_EQ(HidApiRecords::devicePath(nullptr), "");
    EXPECT_EQ(HidApiRecords::instanceId(L"USB\\VID_1209&PID_0001\\5&1A2B3C4D&0&3"), "usb\\vid_1209&pid_0001\\5&1a2b3c4d&0&3");
}

// The size is in bytes, so the text is capped at bytes / 2 UTF-16 units. 34 bytes allow 17 units,
// and the text stops at the NUL after 9. 6 bytes allow 3 units, giving three characters with no
// NUL seen. 8 bytes over three characters end at the NUL in the fourth unit.
TEST(HidApiRecords, ProductStringStopsAtTheFirstNulOrTheBufferEnd) {
    const struct {
        const wchar_t* text;  // the buffer's content
        std::size_t bytes;    // the buffer's size
        std::u16string expected;
    } cases[] = {
        {L"R88 VANTA\0garbage", 34, u"R88 VANTA"},
        // A device string that fills the buffer comes without a NUL.
        {L"R88 VANTA", 6, u"R88"},
        {L"", 2, u""},
        {L"\x00e9t\x00e9", 8, u"\u00e9t\u00e9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HidApiRecords::productString(c.text, c.bytes), c.expected) << c.bytes;
    }
    // A null buffer gives an empty string whatever size is claimed.
    EXPECT_EQ(HidApiRecords::productString(nullptr, 100), u"");
}

// CR_ codes map onto Win32 codes. A missing devnode and a missing value both become
// ERROR_NOT_FOUND, so the two can no longer be told apart after the conversion.
TEST(HidApiRecords, ConfigManagerResultsBecomeWin32Errors) {
    const struct {
        unsigned long configRet;
        HostError expected;
    } cases[] = {
        {CR_SUCCESS, ERROR_SUCCESS},
        {CR_NO_SUCH_DEVNODE, ERROR_NOT_FOUND},
        {CR_NO_SUCH_VALUE, ERROR_NOT_FOUND},
        {CR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {CR_INVALID_DEVICE_ID, ERROR_INVALID_PARAMETER},
        {CR_BUFFER_SMALL, ERROR_INSUFFICIENT_BUFFER},
    };
    for (const auto& c : cases) EXPECT_EQ(HidApiRecords::configManagerError(c.configRet), c.expected) << c.configRet;
}

}  // namespace
}  // namespace devio::platform
