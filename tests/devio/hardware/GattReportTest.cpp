/*
 * Checks conversions between HID-style reports and GATT values. gatt_write_payload strips a report
 * down to the bytes that get written. gatt_input_report turns a notified value into a 20-byte
 * input report with a separate length. gatttext parses characteristic flags, UUIDs and modalias
 * strings. Each test runs a table of cases in a loop and attaches the case name to every failure.
 */
#include <gtest/gtest.h>

#include "devio/hardware/GattReport.h"
#include "devio/hardware/GattText.h"

namespace devio {
namespace {

// Zero-pads bytes to n; a longer vector would be cut down to n.
std::vector<Byte> padded(std::vector<Byte> bytes, std::size_t n) {
    bytes.resize(n, 0);
    return bytes;
}

// A fixed report is padded to 20 bytes in place and loses only byte 0, so a 7-byte report gives a
// 19-byte payload. A variable report loses bytes 0 and 1 and its trailing zeros but keeps at least
// one byte, and the report itself keeps its size.
TEST(GattReport, WritePayloads) {
    struct Case {
        const char* name;
        std::vector<Byte> report;
        bool fixed;
        std::vector<Byte> payload;
        std::size_t report_after;
    };
    std::vector<Byte> long_report(20);
    for (std::size_t i = 0; i < long_report.size(); ++i) long_report[i] = static_cast<Byte>(i + 1);
    const Case cases[] = {
        {"fixed, 20 bytes: bytes 1 to 19", long_report, true,
         std::vector<Byte>(long_report.begin() + 1, long_report.end()), 20},
        {"fixed, 7 bytes: padded first", {0x10, 0xFF, 0x00, 0x1A, 0x01, 0x02, 0x03}, true,
         padded({0xFF, 0x00, 0x1A, 0x01, 0x02, 0x03}, 19), 20},
        {"variable: trailing zeros dropped", {0x10, 0xFF, 0x05, 0x1A, 0x00, 0x00, 0x00}, false, {0x05, 0x1A}, 7},
        {"variable: all zero keeps one byte", {0x10, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}, false, {0x00}, 7},
        {"variable: inner zeros stay", {0x11, 0xFF, 0x01, 0x00, 0x02, 0x00}, false, {0x01, 0x00, 0x02}, 6},
    };
    for (const auto& c : cases) {
        std::vector<Byte> report = c.report;
        EXPECT_EQ(gatt_write_payload(report, c.fixed), c.payload) << c.name;
        EXPECT_EQ(report.size(), c.report_after) << c.name;
    }
}

// Values of up to 7 bytes get id 0x10, and values of 8 bytes or more get id 0x11. Variable values
// add 0xFF after the id. Every report is 20 bytes, and the length counts id, marker and value, so
// the 8-byte variable case gives 1 + 1 + 8 = 10.
TEST(GattReport, NotifiedValuesBecomeTwentyByteInputReports) {
    struct Case {
        const char* name;
        std::vector<Byte> value;
        bool variable;
        std::vector<Byte> head;
        unsigned length;
    };
    const std::vector<Byte> sixteen(16, 0xAB);
    std::vector<Byte> fixed_head(17, 0xAB);
    fixed_head[0] = 0x11;
    const Case cases[] = {
        {"4 bytes, variable", {1, 2, 3, 4}, true, {0x10, 0xFF, 1, 2, 3, 4}, 6},
        {"16 bytes, fixed", sixteen, false, fixed_head, 17},
        {"7 bytes stay short", {1, 2, 3, 4, 5, 6, 7}, false, {0x10, 1, 2, 3, 4, 5, 6, 7}, 8},
        {"8 bytes are long", {1, 2, 3, 4, 5, 6, 7, 8}, true, {0x11, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, 10},
        // The length counts only what the report carries.
        {"too long is cut", std::vector<Byte>(25, 7), false, padded({0x11}, 1), 20},
    };
    for (const auto& c : cases) {
        const GattInputReport input = gatt_input_report(c.value, c.variable);
        ASSERT_EQ(input.report.size(), 20u) << c.name;
        EXPECT_EQ(std::vector<Byte>(input.report.begin(), input.report.begin() + c.head.size()), c.head) << c.name;
        // The zero tail is checked only when head covers the whole length. That skips the cut
        // case, where only the first byte is compared.
        for (std::size_t i = c.head.size(); i < 20 && c.head.size() == c.length; ++i) EXPECT_EQ(input.report[i], 0) << c.name;
        EXPECT_EQ(input.length, c.length) << c.name;
    }
}

TEST(GattText, FlagsUuidsAndModalias) {
    GattCharacteristicFlags all{true, true, true, true, true, true, true, true};
    // Each set flag adds its token and a space, in a fixed order. With no flag set the result is
    // an empty string.
    EXPECT_EQ(gatttext::flags(all), "B R W WWR SW N I E ");
    EXPECT_EQ(gatttext::flags({}), "");
    GattCharacteristicFlags some;
    some.writableWithoutResponse = some.notifiable = true;
    EXPECT_EQ(gatttext::flags(some), "WWR N ");

    // Only UUIDs on the Bluetooth base yield a 16-bit value. Another base, or a non-hex digit,
    // gives nullopt.
    EXPECT_EQ(gatttext::short_uuid("00002902-0000-1000-8000-00805f9b34fb"), 0x2902u);
    EXPECT_EQ(gatttext::short_uuid("00010000-0000-1000-8000-6c3a9e5f1209"), std::nullopt);
    EXPECT_EQ(gatttext::short_uuid("zz002902-0000-1000-8000-00805f9b34fb"), std::nullopt);

    // Sixteen hex bytes map to id[i] in order, 0 to 15 here. Too few or too many digits give a
    // default-constructed id.
    const InterfaceClassId id = gatttext::interface_class("00010203-0405-0607-0809-0a0b0c0d0e0f");
    for (std::size_t i = 0; i < id.size(); ++i) EXPECT_EQ(id[i], i);
    EXPECT_EQ(gatttext::interface_class("0001-02"), InterfaceClassId{});
    EXPECT_EQ(gatttext::interface_class("00010203-0405-0607-0809-0a0b0c0d0e0f00"), InterfaceClassId{});

    struct Case {
        const char* text;
        std::optional<std::uint16_t> pid;
    };
    // Only the p field is checked. Both bluetooth and usb prefixes parse. A missing p field, an x
    // in place of v, a non-hex digit or an empty string gives nullopt.
    const Case cases[] = {
        {"bluetooth:v1209p0001d0100", 0x0001},
        {"usb:v1209pBEEFd0001", 0xBEEF},
        {"bluetooth:v1209", std::nullopt},
        {"bluetooth:x1209p0001d0100", std::nullopt},
        {"bluetooth:v12g9p0001d0100", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto ids = gatttext::modalias_ids(c.text);
        ASSERT_EQ(ids.has_value(), c.pid.has_value()) << c.text;
        if (ids) {
            EXPECT_EQ(ids->product_id, *c.pid) << c.text;
        }
    }
}

}  // namespace
}  // namespace devio
