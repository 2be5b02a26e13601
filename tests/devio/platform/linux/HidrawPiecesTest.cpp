// The pure parts of the Linux HID host: uevent text and node paths.
#include <gtest/gtest.h>

#include "devio/platform/linux/HidUevent.h"
#include "devio/platform/linux/HidrawPath.h"

namespace devio {
namespace {

// One row of the table: the uevent text, whether HID_ID should parse and into which bus, vendor
// and product, and the HID_NAME expected.
struct UeventCase {
    const char* name;
    const char* text;
    bool hasIds;
    HidUeventIds ids;
    const char* hidName;  // nullptr: none
};

// gtest calls this to print a failing parameter. Printing only the name keeps the raw text and its
// newlines out of the report.
void PrintTo(const UeventCase& c, std::ostream* os) { *os << c.name; }

class HidUeventCases : public ::testing::TestWithParam<UeventCase> {};

TEST_P(HidUeventCases, IdsAndName) {
    const UeventCase& c = GetParam();
    const auto ids = HidUevent::ids(c.text);
    // ids needs HID_ID as three hex fields, each present and well-formed, with a vendor that fits
    // 16 bits. For example, 0005:0000ABCD:0000EF01 gives bus 5, vendor 0xABCD and product 0xEF01,
    // while a vendor of 00011209 is refused.
    ASSERT_EQ(ids.has_value(), c.hasIds);
    if (c.hasIds) {
        EXPECT_EQ(ids->bus, c.ids.bus);
        EXPECT_EQ(ids->vendorId, c.ids.vendorId);
        EXPECT_EQ(ids->productId, c.ids.productId);
    }
    // value matches the whole key before '=', so HID_NAMES is not HID_NAME. It returns the first
    // matching line, even an empty one, without a trailing \r and with no newline needed at the
    // end of the text.
    const auto name = HidUevent::value(c.text, "HID_NAME");
    ASSERT_EQ(name.has_value(), c.hidName != nullptr);
    if (c.hidName) {
        EXPECT_EQ(*name, c.hidName);
    }
}

// The last argument names each instance after its case, so gtest reports show NotHex rather than
// an index.
INSTANTIATE_TEST_SUITE_P(
    Texts, HidUeventCases,
    ::testing::Values(
        UeventCase{"UsbMouse", "DRIVER=hid-generic\nHID_ID=0003:00001209:00000001\nHID_NAME=R88 VANTA\nHID_PHYS=usb-1/input1\n",
                   true, {3, 0x1209, 0x0001}, "R88 VANTA"},
        UeventCase{"UpperCaseHexAndCrLf", "HID_ID=0005:0000ABCD:0000EF01\r\nHID_NAME=x\r\n", true, {5, 0xABCD, 0xEF01}, "x"},
        UeventCase{"NoTrailingNewline", "HID_NAME=last line", false, {}, "last line"},
        UeventCase{"KeyPrefixIsNotAMatch", "HID_IDX=0003:1:2\nHID_NAMES=a\n", false, {}, nullptr},
        UeventCase{"VendorWiderThan16Bits", "HID_ID=0003:00011209:00000001\n", false, {}, nullptr},
        UeventCase{"MissingField", "HID_ID=0003:00001209\n", false, {}, nullptr},
        UeventCase{"NotHex", "HID_ID=0003:0000120g:00000001\n", false, {}, nullptr},
        UeventCase{"EmptyField", "HID_ID=0003::00000001\n", false, {}, nullptr},
        UeventCase{"EmptyNameIsANameAndTheFirstLineWins", "HID_NAME=\nHID_NAME=second\n", false, {}, ""},
        UeventCase{"Empty", "", false, {}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

struct PathCase {
    const char* path;
    const char* node;
    std::uint32_t counter;
};

TEST(HidrawPath, NodeNameAndInstanceCounter) {
    const PathCase cases[] = {
        {"/sys/devices/virtual/misc/uhid/0003:1209:0001.0007/hidraw/hidraw0", "hidraw0", 7},
        {"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.1/0003:1209:0001.001a/hidraw/hidraw12", "hidraw12", 0x1a},
        {"/sys/devices/virtual/misc/uhid/0003:1209:0001.000A/hidraw/hidraw3/", "hidraw3", 10},
        {"/sys/devices/x/hidraw/hidraw1", "hidraw1", 0},           // no HID component
        {"/sys/devices/x/0003:1209:0001.0007/hidraw0", "", 7},      // not under hidraw/
        {"/sys/devices/x/hidraw/hidrawx", "", 0},                  // not a number
        {"/sys/devices/x/hidraw/hidraw", "", 0},
        {"/dev/hidraw0", "", 0},
        {"hidraw0", "", 0},
        {"", "", 0},
        {"/sys/devices/x/0003:1209:0001.00g7/hidraw/hidraw2", "hidraw2", 0},  // counter not hex
    };
    // nodeName needs a final hidraw component that is followed by a number and sits directly under
    // a hidraw directory; a trailing slash is allowed. instanceCounter reads the hex after the dot
    // of a bus:vendor:product component and gives 0 when there is none or it is not hex. For
    // example, .001a gives 26.
    for (const PathCase& c : cases) {
        EXPECT_EQ(HidrawPath::nodeName(c.path), c.node) << c.path;
        EXPECT_EQ(HidrawPath::instanceCounter(c.path), c.counter) << c.path;
    }
    // deviceNode places the name under /dev.
    EXPECT_EQ(HidrawPath::deviceNode("hidraw4"), "/dev/hidraw4");
}

}  // namespace
}  // namespace devio
