// What BluetoothApis.dll and the device-change messages hand over for GATT,
// recorded as the structures the host fills in, turned into the host layer's
// records and back.

#include <gtest/gtest.h>

#include <cstring>

#include "devio/platform/windows/GattApiRecords.h"

namespace devio::platform {
namespace {

// kServiceText and kService are the same UUID in text form and in GUID form. They are used to
// check conversion in both directions.
constexpr const char* kServiceText = "5f2c8e41-93ab-4d67-b0c5-3e7a19d41209";
constexpr GUID kService = {0x5f2c8e41, 0x93ab, 0x4d67, {0xb0, 0xc5, 0x3e, 0x7a, 0x19, 0xd4, 0x12, 0x09}};
// This long UUID differs from the Bluetooth base UUID in its final group, so it has to stay long
// in both directions.
constexpr GUID kIoFixed = {0x00010000, 0x0000, 0x1000, {0x80, 0x00, 0x6c, 0x3a, 0x9e, 0x5f, 0x12, 0x09}};

// Builds a 16-bit UUID. uuidText places it into the base as 0000xxxx-0000-1000-8000-00805f9b34fb.
ble::BTH_LE_UUID shortUuid(USHORT value) {
    ble::BTH_LE_UUID uuid{};
    uuid.IsShortUuid = TRUE;
    uuid.Value.ShortUuid = value;
    return uuid;
}

ble::BTH_LE_UUID longUuid(const GUID& value) {
    ble::BTH_LE_UUID uuid{};
    uuid.IsShortUuid = FALSE;
    uuid.Value.LongUuid = value;
    return uuid;
}

// Only the union member that IsShortUuid selects is compared. A short UUID and a long UUID naming
// the same value count as different here. That lets the parsing test insist that 16-bit values
// over the base come back short.
bool sameUuid(const ble::BTH_LE_UUID& a, const ble::BTH_LE_UUID& b) {
    if (a.IsShortUuid != b.IsShortUuid) return false;
    if (a.IsShortUuid) return a.Value.ShortUuid == b.Value.ShortUuid;
    return std::memcmp(&a.Value.LongUuid, &b.Value.LongUuid, sizeof(GUID)) == 0;
}

// The fixed-length I/O characteristic of the maker's service, readable,
// writable and notifying.
ble::BTH_LE_GATT_CHARACTERISTIC recordedIoCharacteristic() {
    // These three handles are what the characteristic's id encodes, as
    // "characteristic/000c/000d/000e".
    ble::BTH_LE_GATT_CHARACTERISTIC raw{};
    raw.ServiceHandle = 0x000c;
    raw.CharacteristicUuid = longUuid(kIoFixed);
    raw.AttributeHandle = 0x000d;
    raw.CharacteristicValueHandle = 0x000e;
    raw.IsReadable = TRUE;
    raw.IsWritable = TRUE;
    raw.IsNotifiable = TRUE;
    return raw;
}

// The descriptor type and the UUID are set independently. This lets a case pose a custom type
// carrying 0x2902.
ble::BTH_LE_GATT_DESCRIPTOR recordedDescriptor(ble::BTH_LE_GATT_DESCRIPTOR_TYPE type, USHORT uuid, USHORT handle) {
    ble::BTH_LE_GATT_DESCRIPTOR raw{};
    raw.ServiceHandle = 0x000c;
    raw.CharacteristicHandle = 0x000d;
    raw.DescriptorType = type;
    raw.DescriptorUuid = shortUuid(uuid);
    raw.AttributeHandle = handle;
    return raw;
}

// A value record as the host fills a buffer of bufferBytes: DataSize, then
// the data (as much as the buffer holds).
template <typename Record>
std::vector<std::uint8_t> valueBuffer(const Record& header, const std::vector<std::uint8_t>& data,
                                      std::size_t bufferBytes) {
    // The buffer has exactly bufferBytes, even when that is shorter than the size field. DataSize
    // keeps whatever the caller set, so it can claim more than the buffer holds. For example,
    // DataSize 40 in a 4 + 2 byte buffer leaves only two data bytes present.
    std::vector<std::uint8_t> bytes(bufferBytes);
    // For the characteristic value record this offset is 4, which is what the test's "4 + n"
    // buffer sizes assume.
    constexpr std::size_t dataAt = offsetof(Record, Data);
    std::memcpy(bytes.data(), &header, std::min(dataAt, bufferBytes));
    for (std::size_t i = 0; i < data.size() && dataAt + i < bufferBytes; ++i) bytes[dataAt + i] = data[i];
    return bytes;
}

// Short UUIDs are expanded over the base UUID. Long ones are printed in lower case. A long UUID
// that equals the base plus 16 bits prints the same as its short form.
TEST(GattApiRecords, UuidsBecomeLowerCaseTextShortOnesOverTheBaseUuid) {
    const struct {
        ble::BTH_LE_UUID uuid;
        const char* expected;
    } cases[] = {
        {shortUuid(0x2902), "00002902-0000-1000-8000-00805f9b34fb"},
        {shortUuid(0xfe0f), "0000fe0f-0000-1000-8000-00805f9b34fb"},
        {longUuid(kService), kServiceText},
        {longUuid(kIoFixed), "00010000-0000-1000-8000-6c3a9e5f1209"},
        {longUuid({0x0000180f, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb}}),
         "0000180f-0000-1000-8000-00805f9b34fb"},
    };
    for (const auto& c : cases) EXPECT_EQ(GattApiRecords::uuidText(c.uuid), c.expected);
}

// uuid returns a short UUID only when the text is the base with nonzero bits confined to the low
// 16 of the first group. For example, 0001180f keeps a nonzero upper half, so it stays long.
// Upper-case hex is accepted.
TEST(GattApiRecords, TextBecomesAUuidShortOnlyFor16BitsOverTheBaseUuid) {
    const struct {
        const char* text;
        ble::BTH_LE_UUID expected;
    } cases[] = {
        {"00002902-0000-1000-8000-00805f9b34fb", shortUuid(0x2902)},
        {"0000FE0F-0000-1000-8000-00805F9B34FB", shortUuid(0xfe0f)},
        {"5F2C8E41-93AB-4D67-B0C5-3E7A19D41209", longUuid(kService)},
        // 32 bits over the base, and 16 bits over another base, stay long.
        {"0001180f-0000-1000-8000-00805f9b34fb",
         longUuid({0x0001180f, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb}})},
        {"00010000-0000-1000-8000-6c3a9e5f1209", longUuid(kIoFixed)},
    };
    for (const auto& c : cases) {
        const auto uuid = GattApiRecords::uuid(c.text);
        ASSERT_TRUE(uuid.has_value()) << c.text;
        EXPECT_TRUE(sameUuid(*uuid, c.expected)) << c.text;
    }
}

// guid and uuid reject the same inputs: wrong length, a missing or misplaced dash, a non-hex
// digit, surrounding braces, and the bare four-digit short form.
TEST(GattApiRecords, MalformedUuidTextIsNoUuid) {
    const char* cases[] = {
        "",
        "5f2c8e41-93ab-4d67-b0c5-3e7a19d4120",    // one digit short
        "5f2c8e41-93ab-4d67-b0c5-3e7a19d412090",  // one digit long
        "5f2c8e4193ab-4d67-b0c5-3e7a19d412090",   // a dash missing
        "5f2c8e41-93ab-4d67-b0c53-e7a19d41209",   // a dash out of place
        "5f2c8e4g-93ab-4d67-b0c5-3e7a19d41209",   // not a hexadecimal digit
        "{5f2c8e41-93ab-4d67-b0c5-3e7a19d41209}",
        "2902",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(GattApiRecords::guid(text).has_value()) << text;
        EXPECT_FALSE(GattApiRecords::uuid(text).has_value()) << text;
    }
    // The well-formed text parses to exactly kService's bytes. guidText turns kService back into
    // the same lower-case text.
    const auto guid = GattApiRecords::guid(kServiceText);
    ASSERT_TRUE(guid.has_value());
    EXPECT_EQ(std::memcmp(&*guid, &kService, sizeof kService), 0);
    EXPECT_EQ(GattApiRecords::guidText(kService), kServiceText);
}

// A service id is "service/" followed by the attribute handle as four lower-case hex digits.
// rawService rebuilds the handle and the UUID from the record.
TEST(GattApiRecords, AServiceRecordNamesItsHandleAndComesBack) {
    ble::BTH_LE_GATT_SERVICE raw{};
    raw.ServiceUuid = longUuid(kService);
    raw.AttributeHandle = 0x000c;
    const GattServiceRecord record = GattApiRecords::service(raw);
    EXPECT_EQ(record.id, "service/000c");
    EXPECT_EQ(record.uuid, kServiceText);
    EXPECT_EQ(record.attributeHandle, 0x000c);
    const auto back = GattApiRecords::rawService(record);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(sameUuid(back->ServiceUuid, raw.ServiceUuid));
    EXPECT_EQ(back->AttributeHandle, 0x000c);
}

// A characteristic id joins the service handle, the attribute handle and the value handle, in that
// order. rawCharacteristic rebuilds all three, plus the UUID and the property flags.
TEST(GattApiRecords, ACharacteristicRecordKeepsItsHandlesAndComesBack) {
    const ble::BTH_LE_GATT_CHARACTERISTIC raw = recordedIoCharacteristic();
    const GattCharacteristicRecord record = GattApiRecords::characteristic(raw);
    EXPECT_EQ(record.id, "characteristic/000c/000d/000e");
    EXPECT_EQ(record.uuid, "00010000-0000-1000-8000-6c3a9e5f1209");
    EXPECT_EQ(record.attributeHandle, 0x000d);
    const auto back = GattApiRecords::rawCharacteristic(record);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->ServiceHandle, 0x000c);
    EXPECT_EQ(back->AttributeHandle, 0x000d);
    EXPECT_EQ(back->CharacteristicValueHandle, 0x000e);
    EXPECT_TRUE(sameUuid(back->CharacteristicUuid, raw.CharacteristicUuid));
    EXPECT_TRUE(back->IsReadable && back->IsWritable && back->IsNotifiable);
    EXPECT_FALSE(back->IsIndicatable || back->IsWritableWithoutResponse);
}

// Each pass sets exactly one of the eight raw properties. It then checks that only the matching
// flag is true, both in the record and after the round trip, which catches any swapped mapping.
// For example, i = 3 sets IsWritableWithoutResponse, and only writableWithoutResponse may come out
// true.
TEST(GattApiRecords, EachCharacteristicPropertyGoesToItsOwnFlagAndBack) {
    const struct {
        BOOLEAN ble::BTH_LE_GATT_CHARACTERISTIC::*raw;
        bool GattCharacteristicFlags::*flag;
    } cases[] = {
        {&ble::BTH_LE_GATT_CHARACTERISTIC::IsBroadcastable, &GattCharacteristicFlags::broadcastable},
        {&ble::BTH_LE_GATT_CHARACTERISTIC::IsReadable, &GattCharacteristicFlags::readable},
        {&ble::BTH_LE_GATT_CHARACTERISTIC::IsWritable, &GattCharacteristicFlags::writable},
        {&ble::BTH_LE_GATT_CHARACTERISTIC::IsWritableWithoutResponse,
         &GattCharacteristicFlags::writableWithoutResponse},
        {&ble::BTH_LE_GATT_CHARACTERISTIC::IsSignedWritable, &GattCharacteristicFlags::signedWritable},
        {&ble::BTH_LE_GATT_CHARACTERISTIC::IsNotifiable, &GattCharacteristicFlags::notifiable},
        {&ble::BTH_LE_GATT_CHARACTERISTIC::IsIndicatable, &GattCharacteristicFlags::indicatable},
        {&ble::BTH_LE_GATT_CHARACTERISTIC::HasExtendedProperties, &GattCharacteristicFlags::extendedProperties},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ble::BTH_LE_GATT_CHARACTERISTIC raw{};
        raw.CharacteristicUuid = shortUuid(0x2a4d);
        // The pointer to member selects which BOOLEAN to set, so one loop covers every property.
        raw.*cases[i].raw = TRUE;
        const GattCharacteristicRecord record = GattApiRecords::characteristic(raw);
        const auto back = GattApiRecords::rawCharacteristic(record);
        ASSERT_TRUE(back.has_value());
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            EXPECT_EQ(record.flags.*cases[k].flag, k == i) << "set " << i << ", flag " << k;
            EXPECT_EQ((*back).*cases[k].raw != FALSE, k == i) << "set " << i << ", property " << k;
        }
    }
}

// A descriptor id appends the descriptor's handle and then the host's descriptor type as four hex
// digits. For example, ClientCharacteristicConfiguration gives 0002, CustomDescriptor gives 0006
// and CharacteristicUserDescription gives 0001. GattDescriptorType is decided by the UUID, so
// 0x2902 counts as client configuration even when the host's type is custom.
TEST(GattApiRecords, DescriptorsKeepTheirCharacteristicAndTellTheClientConfigurationApart) {
    const struct {
        ble::BTH_LE_GATT_DESCRIPTOR raw;
        const char* id;
        const char* uuid;
        GattDescriptorType type;
    } cases[] = {
        {recordedDescriptor(ble::ClientCharacteristicConfiguration, 0x2902, 0x000f), "descriptor/000c/000d/000f/0002",
         "00002902-0000-1000-8000-00805f9b34fb", GattDescriptorType::ClientConfiguration},
        // Known by its UUID where the host calls it custom.
        {recordedDescriptor(ble::CustomDescriptor, 0x2902, 0x0010), "descriptor/000c/000d/0010/0006",
         "00002902-0000-1000-8000-00805f9b34fb", GattDescriptorType::ClientConfiguration},
        {recordedDescriptor(ble::CharacteristicUserDescription, 0x2901, 0x0011), "descriptor/000c/000d/0011/0001",
         "00002901-0000-1000-8000-00805f9b34fb", GattDescriptorType::Other},
    };
    const std::string characteristic = "characteristic/000c/000d/000e";
    for (const auto& c : cases) {
        // The characteristic's id is passed in rather than derived, and it is stored unchanged in
        // characteristicId.
        const GattDescriptorRecord record = GattApiRecords::descriptor(c.raw, characteristic);
        EXPECT_EQ(record.id, c.id);
        EXPECT_EQ(record.characteristicId, characteristic);
        EXPECT_EQ(record.uuid, c.uuid);
        EXPECT_EQ(record.attributeHandle, c.raw.AttributeHandle);
        EXPECT_EQ(record.type, c.type) << c.id;
        const auto back = GattApiRecords::rawDescriptor(record);
        ASSERT_TRUE(back.has_value()) << c.id;
        EXPECT_EQ(back->ServiceHandle, c.raw.ServiceHandle);
        EXPECT_EQ(back->CharacteristicHandle, c.raw.CharacteristicHandle);
        EXPECT_EQ(back->AttributeHandle, c.raw.AttributeHandle);
        EXPECT_EQ(back->DescriptorType, c.raw.DescriptorType);
        EXPECT_TRUE(sameUuid(back->DescriptorUuid, c.raw.DescriptorUuid));
    }
}

// rawService, rawCharacteristic and rawDescriptor return nothing for ids not shaped the way these
// records build them. That covers a wrong prefix, a wrong number of handles, a handle that is not
// four hex digits, UUID text that does not parse, and a descriptor type above 6.
TEST(GattApiRecords, RecordsThisHostDidNotMakeHaveNoHostRecord) {
    const std::string uuid = "00010000-0000-1000-8000-6c3a9e5f1209";
    const char* characteristics[] = {
        "/org/example/hci0/dev_00_11_22_33_44_55/service000c/char000d",  // another host's id
        "characteristic/000c/000d",                                      // a handle missing
        "characteristic/000c/000d/000e/000f",                            // one too many
        "characteristic/000c/000d/00e",
        "characteristic/000c/000d/000g",
        "service/000c/000d/000e",
        "",
    };
    for (const char* id : characteristics) {
        // The record is built in the order id, uuid, attributeHandle, flags. The attribute handle
        // is valid here, so only the id can cause the rejection.
        EXPECT_FALSE(GattApiRecords::rawCharacteristic({id, uuid, 0x000d, {}}).has_value()) << id;
    }
    EXPECT_FALSE(
        GattApiRecords::rawCharacteristic({"characteristic/000c/000d/000e", "not-a-uuid", 0x000d, {}}).has_value());
    EXPECT_FALSE(GattApiRecords::rawService({"characteristic/000c", kServiceText, 0x000c}).has_value());
    EXPECT_FALSE(GattApiRecords::rawService({"service/000c", "", 0x000c}).has_value());
    // A descriptor type past the host's last one.
    EXPECT_FALSE(GattApiRecords::rawDescriptor({"descriptor/000c/000d/000f/0007", "", uuid, 0x000f, {}}).has_value());
    EXPECT_TRUE(GattApiRecords::rawDescriptor({"descriptor/000c/000d/000f/0006", "", uuid, 0x000f, {}}).has_value());
}

// characteristicValue copies the smaller of DataSize and the bytes present after Data. A buffer
// too short for the size field, or a null pointer, gives an empty value. For example, DataSize 40
// in 4 + 2 bytes gives 0x11 0xff.
TEST(GattApiRecords, ACharacteristicValueIsReadNoFurtherThanItsSizeOrTheBuffer) {
    ble::BTH_LE_GATT_CHARACTERISTIC_VALUE header{};
    const std::vector<std::uint8_t> data = {0x11, 0xff, 0x05, 0x1a, 0x00, 0x42};
    const struct {
        ULONG dataSize;
        std::size_t bufferBytes;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {6, 4 + 6, data},
        {3, 4 + 6, {0x11, 0xff, 0x05}},
        // DataSize past what the buffer holds.
        {40, 4 + 2, {0x11, 0xff}},
        {40, 4, {}},
        {0, 4 + 6, {}},
        // Not even the size field.
        {6, 3, {}},
    };
    for (const auto& c : cases) {
        header.DataSize = c.dataSize;
        const auto buffer = valueBuffer(header, data, c.bufferBytes);
        EXPECT_EQ(GattApiRecords::characteristicValue(buffer.data(), buffer.size()), c.expected)
            << c.dataSize << " in " << c.bufferBytes;
    }
    EXPECT_TRUE(GattApiRecords::characteristicValue(nullptr, 100).empty());
}

// For the client configuration type, the value is built from the two subscribe flags rather than
// from Data. Notification gives 0x01 and indication gives 0x02, as two bytes, even when DataSize
// is 0. Other types are clipped like characteristic values. A buffer shorter than the Data offset
// gives nothing.
TEST(GattApiRecords, ADescriptorValueIsTheHostsDecodingOfTheConfigurationOrItsBytes) {
    const std::vector<std::uint8_t> text = {'R', '8', '8'};
    constexpr std::size_t dataAt = offsetof(ble::BTH_LE_GATT_DESCRIPTOR_VALUE, Data);
    const struct {
        ble::BTH_LE_GATT_DESCRIPTOR_TYPE type;
        BOOLEAN notification;
        BOOLEAN indication;
        ULONG dataSize;
        std::size_t bufferBytes;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {ble::ClientCharacteristicConfiguration, TRUE, FALSE, 2, dataAt + 2, {0x01, 0x00}},
        {ble::ClientCharacteristicConfiguration, FALSE, TRUE, 2, dataAt + 2, {0x02, 0x00}},
        {ble::ClientCharacteristicConfiguration, TRUE, TRUE, 0, dataAt, {0x03, 0x00}},
        {ble::ClientCharacteristicConfiguration, FALSE, FALSE, 2, dataAt + 2, {0x00, 0x00}},
        {ble::CharacteristicUserDescription, FALSE, FALSE, 3, dataAt + 3, text},
        {ble::CharacteristicUserDescription, FALSE, FALSE, 300, dataAt + 2, {'R', '8'}},
        {ble::ClientCharacteristicConfiguration, TRUE, FALSE, 2, dataAt - 1, {}},
    };
    for (const auto& c : cases) {
        // The header is rebuilt for each case so that no flag carries over from the previous one.
        ble::BTH_LE_GATT_DESCRIPTOR_VALUE header{};
        header.DescriptorType = c.type;
        header.ClientCharacteristicConfiguration.IsSubscribeToNotification = c.notification;
        header.ClientCharacteristicConfiguration.IsSubscribeToIndication = c.indication;
        header.DataSize = c.dataSize;
        const auto buffer = valueBuffer(header, text, c.bufferBytes);
        EXPECT_EQ(GattApiRecords::descriptorValue(buffer.data(), buffer.size()), c.expected)
            << "type " << c.type << ", " << c.bufferBytes << " bytes";
    }
}

// characteristicValueRecord returns at least a whole value record with DataSize set, and
// characteristicValue reads it back unchanged. An empty value still produces a full header, with
// DataSize 0. writeFlags gives BLUETOOTH_GATT_FLAG_NONE for a write with response and the value
// 0x20 for a write without one.
TEST(GattApiRecords, WritesCarryTheValueAndTheirKindsFlag) {
    const std::vector<std::uint8_t> value = {0x05, 0x1a};
    const std::vector<std::uint8_t> record = GattApiRecords::characteristicValueRecord(value);
    const auto* written = reinterpret_cast<const ble::BTH_LE_GATT_CHARACTERISTIC_VALUE*>(record.data());
    ASSERT_GE(record.size(), sizeof(ble::BTH_LE_GATT_CHARACTERISTIC_VALUE));
    EXPECT_EQ(written->DataSize, 2u);
    EXPECT_EQ(GattApiRecords::characteristicValue(record.data(), record.size()), value);

    const std::vector<std::uint8_t> empty = GattApiRecords::characteristicValueRecord({});
    ASSERT_GE(empty.size(), sizeof(ble::BTH_LE_GATT_CHARACTERISTIC_VALUE));
    EXPECT_EQ(reinterpret_cast<const ble::BTH_LE_GATT_CHARACTERISTIC_VALUE*>(empty.data())->DataSize, 0u);

    EXPECT_EQ(GattApiRecords::writeFlags(GattWriteKind::WithResponse), ble::BLUETOOTH_GATT_FLAG_NONE);
    EXPECT_EQ(GattApiRecords::writeFlags(GattWriteKind::WithoutResponse), 0x20u);
}

// clientConfiguration always produces a descriptor of type ClientCharacteristicConfiguration with
// UUID 0x2902. The argument switches only notification; indication stays off in both cases.
TEST(GattApiRecords, TheClientConfigurationSwitchesNotificationsOnly) {
    for (const bool on : {true, false}) {
        const ble::BTH_LE_GATT_DESCRIPTOR_VALUE value = GattApiRecords::clientConfiguration(on);
        EXPECT_EQ(value.DescriptorType, ble::ClientCharacteristicConfiguration);
        EXPECT_TRUE(sameUuid(value.DescriptorUuid, shortUuid(0x2902)));
        EXPECT_EQ(value.ClientCharacteristicConfiguration.IsSubscribeToNotification != FALSE, on);
        EXPECT_FALSE(value.ClientCharacteristicConfiguration.IsSubscribeToIndication);
    }
}

// valueEvent keeps the smaller of the event's size and DataSize. For example, an event size of 2
// with DataSize 4 gives 0x01 0x02, and an event size of 4 with DataSize 3 gives three bytes. The
// changed handle comes from the event, and the characteristic id comes from the caller.
TEST(GattApiRecords, AValueChangedEventCarriesTheChangedHandleAndNoMoreThanBothSizesAllow) {
    const std::vector<std::uint8_t> data = {0x01, 0x02, 0x03, 0x04};
    ble::BTH_LE_GATT_CHARACTERISTIC_VALUE header{};
    header.DataSize = 4;
    // The buffer is 8 bytes: the 4-byte size field followed by four data bytes, shared by every
    // case below.
    std::vector<std::uint8_t> buffer = valueBuffer(header, data, 8);
    auto* value = reinterpret_cast<ble::BTH_LE_GATT_CHARACTERISTIC_VALUE*>(buffer.data());
    const struct {
        std::size_t eventSize;
        ULONG dataSize;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {4, 4, data},
        {2, 4, {0x01, 0x02}},
        {4, 3, {0x01, 0x02, 0x03}},
        {0, 0, {}},
    };
    for (const auto& c : cases) {
        value->DataSize = c.dataSize;
        const ble::BLUETOOTH_GATT_VALUE_CHANGED_EVENT event{0x000e, c.eventSize, value};
        const auto converted = GattApiRecords::valueEvent(&event, "characteristic/000c/000d/000e");
        ASSERT_TRUE(converted.has_value());
        EXPECT_EQ(converted->characteristicId, "characteristic/000c/000d/000e");
        EXPECT_EQ(converted->attributeHandle, 0x000e);
        EXPECT_EQ(converted->value, c.expected) << c.eventSize << "/" << c.dataSize;
    }
    // A null value pointer still produces a record, with an empty value. Only a null event gives
    // nullopt.
    const ble::BLUETOOTH_GATT_VALUE_CHANGED_EVENT noValue{0x000e, 4, nullptr};
    ASSERT_TRUE(GattApiRecords::valueEvent(&noValue, "c").has_value());
    EXPECT_TRUE(GattApiRecords::valueEvent(&noValue, "c")->value.empty());
    EXPECT_FALSE(GattApiRecords::valueEvent(nullptr, "c").has_value());
}

// modalias takes the last four hex digits of the vendor id and the four of the product id and
// builds "bluetooth:v" + vendor + "p" + product + "d0000" in lower case. For example, vid&021209
// gives v1209. The vendor id has to begin with 02. Text must follow the product id. Any malformed
// digit or separator gives an empty string.
TEST(GattApiRecords, TheModaliasComesFromTheVendorAndProductOfTheServicePath) {
    const std::string tail = "_rev&0001_c2a4c2a4c2a4#8&1d9c4b3a&0&000c#{5f2c8e41-93ab-4d67-b0c5-3e7a19d41209}";
    const std::string head = "\\\\?\\bthledevice#{5f2c8e41-93ab-4d67-b0c5-3e7a19d41209}";
    const struct {
        std::string path;
        const char* expected;
    } cases[] = {
        {head + "_dev_vid&021209_pid&0002" + tail, "bluetooth:v1209p0002d0000"},
        {head + "_dev_vid&021209_pid&00ef" + tail, "bluetooth:v1209p00efd0000"},
        {"\\\\?\\BTHLEDevice#{5F2C8E41-93AB-4D67-B0C5-3E7A19D41209}_Dev_VID&021209_PID&00EF_REV&0001",
         "bluetooth:v1209p00efd0000"},
        // A vendor id of the Bluetooth source, not the USB one.
        {head + "_dev_vid&011209_pid&0002" + tail, ""},
        {head + tail, ""},
        {head + "_dev_vid&021209_pid&0002", ""},  // nothing after the product id
        {head + "_dev_vid&0212g9_pid&0002" + tail, ""},
        {head + "_dev_vid&021209_pid&00x2" + tail, ""},
        {head + "_dev_vid&021209-pid&0002" + tail, ""},
        {"}_dev_vid&02", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(GattApiRecords::modalias(c.path), c.expected) << c.path;
}

TEST(GattApiRecords, AnInterfaceMessagesPathIsReadNoFurtherThanTheMessage) {
    const std::wstring name = L"\\\\?\\BTHLEDevice#{5F2C8E41-93AB-4D67-B0C5-3E7A19D41209}_Dev_VID&021209";
    constexpr std::size_t nameAt = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    // The buffer holds the header up to dbcc_name and then the wide name with its terminator, with
    // nothing to spare.
    std::vector<std::uint8_t> bytes(nameAt + (name.size() + 1) * sizeof(wchar_t));
    auto* message = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
    message->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    std::memcpy(message->dbcc_name, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    const struct {
        std::size_t size;
        std::string expected;
    } cases[] = {
        {bytes.size(), "\\\\?\\bthledevice#{5f2c8e41-93ab-4d67-b0c5-3e7a19d41209}_dev_vid&021209"},
        // A message cut before the terminator ends the name there.
        {nameAt + 4 * sizeof(wchar_t), "\\\\?\\"},
        {nameAt, ""},
        {nameAt - 4, ""},
    };
    // Only dbcc_size changes between cases. interfacePath converts the name to lower-case UTF-8
    // and stops at the end of the message if no terminator comes first. For example, nameAt + 4
    // wide characters gives the four characters "\\\\?\\". A size at or below nameAt gives an
    // empty string.
    for (const auto& c : cases) {
        message->dbcc_size = static_cast<DWORD>(c.size);
        EXPECT_EQ(GattApiRecords::interfacePath(*message), c.expected) << c.size;
    }
}

}  // namespace
}  // namespace devio::platform
