/*
 * Converts between the Windows Bluetooth LE GATT structures and the host layer's records, in both
 * directions, without calling the host. UUIDs become lower-case 8-4-4-4-12 text and back, with
 * 16-bit UUIDs expanded over the base UUID or folded back into it. Discovery records get ids built
 * from hex attribute handles, which the raw functions parse back through idFields to rebuild the
 * host structures. Value helpers read and build the variable-length value records, bounding each
 * copy by the caller's or the event's size. The path helpers read interface paths from
 * device-change broadcasts and build a modalias from a service path.
 */
#include "devio/platform/windows/GattApiRecords.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "devio/platform/HidText.h"
#include "devio/platform/WideText.h"

namespace devio::platform {

namespace {

constexpr const char* kServicePrefix = "service";
constexpr const char* kCharacteristicPrefix = "characteristic";
constexpr const char* kDescriptorPrefix = "descriptor";
constexpr USHORT kClientConfigurationUuid = 0x2902;
constexpr const char* kClientConfigurationText = "00002902-0000-1000-8000-00805f9b34fb";
constexpr std::string_view kVendorMark = "}_dev_vid&02";
constexpr std::string_view kProductMark = "_pid&";

// The Bluetooth base UUID 00000000-0000-1000-8000-00805f9b34fb.
constexpr GUID kBaseUuid = {0x00000000, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb}};

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool allHex(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isHex); }

template <typename Number>
Number hexValue(std::string_view text) {
    Number value = 0;
    // from_chars leaves value at 0 when nothing parses, so callers check digits with allHex or
    // isHex first. They pass no more digits than Number holds, for example two for an unsigned
    // char.
    std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return value;
}

std::string hex4(USHORT value) {
    char text[8];
    // Handle 12 gives "000c"; the largest USHORT, "ffff", still fits in the buffer.
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(value));
    return text;
}

// "prefix/xxxx/xxxx..." split into its four-digit fields; none when the
// prefix or any field is wrong.
std::optional<std::vector<USHORT>> idFields(std::string_view id, std::string_view prefix, std::size_t count) {
    // Example: "characteristic/000c/000e/000f" with count 3 passes the prefix, then takes "/000c",
    // "/000e" and "/000f" five characters at a time, giving {0x0c, 0x0e, 0x0f}. A trailing "/", a
    // three-digit field or a fourth field gives none.
    if (id.substr(0, prefix.size()) != prefix) return std::nullopt;
    id.remove_prefix(prefix.size());
    std::vector<USHORT> fields;
    while (!id.empty()) {
        if (id.size() < 5 || id[0] != '/' || !allHex(id.substr(1, 4))) return std::nullopt;
        fields.push_back(hexValue<USHORT>(id.substr(1, 4)));
        id.remove_prefix(5);
    }
    if (fields.size() != count) return std::nullopt;
    return fields;
}

bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// ---- UUIDs ----

std::string GattApiRecords::guidText(const GUID& guid) {
    char text[40];
    std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned long>(guid.Data1), static_cast<unsigned>(guid.Data2),
                  static_cast<unsigned>(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                  guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

std::string GattApiRecords::uuidText(const ble::BTH_LE_UUID& uuid) {
    if (!uuid.IsShortUuid) return guidText(uuid.Value.LongUuid);
    // A short UUID replaces only the first 32-bit field of the base UUID: 0x2902 gives
    // 00002902-0000-1000-8000-00805f9b34fb.
    GUID expanded = kBaseUuid;
    expanded.Data1 = uuid.Value.ShortUuid;
    return guidText(expanded);
}

std::optional<GUID> GattApiRecords::guid(std::string_view text) {
    // The text must be exactly 36 characters, with dashes at 8, 13, 18 and 23 and hex digits
    // everywhere else; braces or missing dashes are rejected.
    if (text.size() != 36) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !isHex(text[i])) return std::nullopt;
    }
    GUID guid{};
    guid.Data1 = hexValue<unsigned long>(text.substr(0, 8));
    guid.Data2 = hexValue<unsigned short>(text.substr(9, 4));
    guid.Data3 = hexValue<unsigned short>(text.substr(14, 4));
    // The fourth group's two bytes come before the dash at 23; the other six bytes come from the
    // last group, at 24, 26 and on to 34.
    guid.Data4[0] = hexValue<unsigned char>(text.substr(19, 2));
    guid.Data4[1] = hexValue<unsigned char>(text.substr(21, 2));
    for (std::size_t k = 0; k < 6; ++k) guid.Data4[2 + k] = hexValue<unsigned char>(text.substr(24 + 2 * k, 2));
    return guid;
}

std::optional<ble::BTH_LE_UUID> GattApiRecords::uuid(std::string_view text) {
    const auto parsed = guid(text);
    if (!parsed) return std::nullopt;
    ble::BTH_LE_UUID uuid{};
    GUID base = kBaseUuid;
    base.Data1 = parsed->Data1;
    // The UUID folds back to short form only when the text equals the base UUID in all but a Data1
    // of at most 0xFFFF. 0x00012902 over the base stays long.
    if (parsed->Data1 <= 0xFFFF && sameGuid(base, *parsed)) {
        uuid.IsShortUuid = TRUE;
        uuid.Value.ShortUuid = static_cast<USHORT>(parsed->Data1);
    } else {
        uuid.IsShortUuid = FALSE;
        uuid.Value.LongUuid = *parsed;
    }
    return uuid;
}

// ---- discovery records ----

GattServiceRecord GattApiRecords::service(const ble::BTH_LE_GATT_SERVICE& raw) {
    // The id is "service/" plus the four-digit handle. Handle 12 gives "service/000c", which
    // rawService parses back.
    return {std::string(kServicePrefix) + "/" + hex4(raw.AttributeHandle), uuidText(raw.ServiceUuid),
            raw.AttributeHandle};
}

GattCharacteristicRecord GattApiRecords::characteristic(const ble::BTH_LE_GATT_CHARACTERISTIC& raw) {
    GattCharacteristicRecord record;
    // The id carries the service, declaration and value handles in that order, and
    // rawCharacteristic reads them back by position.
    record.id = std::string(kCharacteristicPrefix) + "/" + hex4(raw.ServiceHandle) + "/" + hex4(raw.AttributeHandle) +
                "/" + hex4(raw.CharacteristicValueHandle);
    record.uuid = uuidText(raw.CharacteristicUuid);
    record.attributeHandle = raw.AttributeHandle;
    record.flags.broadcastable = raw.IsBroadcastable != FALSE;
    record.flags.readable = raw.IsReadable != FALSE;
    record.flags.writable = raw.IsWritable != FALSE;
    record.flags.writableWithoutResponse = raw.IsWritableWithoutResponse != FALSE;
    record.flags.signedWritable = raw.IsSignedWritable != FALSE;
    record.flags.notifiable = raw.IsNotifiable != FALSE;
    record.flags.indicatable = raw.IsIndicatable != FALSE;
    record.flags.extendedProperties = raw.HasExtendedProperties != FALSE;
    return record;
}

GattDescriptorRecord GattApiRecords::descriptor(const ble::BTH_LE_GATT_DESCRIPTOR& raw,
                                                const std::string& characteristicId) {
    GattDescriptorRecord record;
    // Four fields: the service, characteristic and attribute handles, then the descriptor type as
    // a number, which rawDescriptor turns back into the enum.
    record.id = std::string(kDescriptorPrefix) + "/" + hex4(raw.ServiceHandle) + "/" + hex4(raw.CharacteristicHandle) +
                "/" + hex4(raw.AttributeHandle) + "/" + hex4(static_cast<USHORT>(raw.DescriptorType));
    record.characteristicId = characteristicId;
    record.uuid = uuidText(raw.DescriptorUuid);
    record.attributeHandle = raw.AttributeHandle;
    // A descriptor counts as client configuration either by the host's type or by its UUID text,
    // so one reported under another type but with the 0x2902 UUID still counts.
    const bool clientConfiguration =
        raw.DescriptorType == ble::ClientCharacteristicConfiguration || record.uuid == kClientConfigurationText;
    record.type = clientConfiguration ? GattDescriptorType::ClientConfiguration : GattDescriptorType::Other;
    return record;
}

std::optional<ble::BTH_LE_GATT_SERVICE> GattApiRecords::rawService(const GattServiceRecord& record) {
    const auto fields = idFields(record.id, kServicePrefix, 1);
    const auto uuid = GattApiRecords::uuid(record.uuid);
    // Only the handle and the UUID are rebuilt; every other host field stays zero.
    if (!fields || !uuid) return std::nullopt;
    ble::BTH_LE_GATT_SERVICE raw{};
    raw.ServiceUuid = *uuid;
    raw.AttributeHandle = (*fields)[0];
    return raw;
}

std::optional<ble::BTH_LE_GATT_CHARACTERISTIC> GattApiRecords::rawCharacteristic(
    const GattCharacteristicRecord& record) {
    const auto fields = idFields(record.id, kCharacteristicPrefix, 3);
    const auto uuid = GattApiRecords::uuid(record.uuid);
    if (!fields || !uuid) return std::nullopt;
    ble::BTH_LE_GATT_CHARACTERISTIC raw{};
    raw.ServiceHandle = (*fields)[0];
    raw.CharacteristicUuid = *uuid;
    raw.AttributeHandle = (*fields)[1];
    raw.CharacteristicValueHandle = (*fields)[2];
    // The flags come from the record, because the id carries only handles.
    raw.IsBroadcastable = record.flags.broadcastable;
    raw.IsReadable = record.flags.readable;
    raw.IsWritable = record.flags.writable;
    raw.IsWritableWithoutResponse = record.flags.writableWithoutResponse;
    raw.IsSignedWritable = record.flags.signedWritable;
    raw.IsNotifiable = record.flags.notifiable;
    raw.IsIndicatable = record.flags.indicatable;
    raw.HasExtendedProperties = record.flags.extendedProperties;
    return raw;
}

std::optional<ble::BTH_LE_GATT_DESCRIPTOR> GattApiRecords::rawDescriptor(const GattDescriptorRecord& record) {
    const auto fields = idFields(record.id, kDescriptorPrefix, 4);
    const auto uuid = GattApiRecords::uuid(record.uuid);
    // A type number past CustomDescriptor is no enum value, so the record is refused rather than
    // cast.
    if (!fields || !uuid || (*fields)[3] > ble::CustomDescriptor) return std::nullopt;
    ble::BTH_LE_GATT_DESCRIPTOR raw{};
    raw.ServiceHandle = (*fields)[0];
    raw.CharacteristicHandle = (*fields)[1];
    raw.AttributeHandle = (*fields)[2];
    raw.DescriptorType = static_cast<ble::BTH_LE_GATT_DESCRIPTOR_TYPE>((*fields)[3]);
    raw.DescriptorUuid = *uuid;
    return raw;
}

// ---- values ----

std::vector<std::uint8_t> GattApiRecords::characteristicValue(const void* buffer, std::size_t bufferBytes) {
    constexpr std::size_t header = offsetof(ble::BTH_LE_GATT_CHARACTERISTIC_VALUE, Data);
    // A buffer shorter than the header holds no DataSize to read, so the result is empty.
    if (buffer == nullptr || bufferBytes < header) return {};
    ULONG dataSize = 0;
    // The leading ULONG is taken as DataSize; memcpy avoids relying on the buffer's alignment.
    std::memcpy(&dataSize, buffer, sizeof dataSize);
    const auto* data = static_cast<const std::uint8_t*>(buffer) + header;
    // Example: with header h, a DataSize of 20 in a buffer of h + 6 bytes returns 6 bytes.
    return {data, data + std::min<std::size_t>(dataSize, bufferBytes - header)};
}

std::vector<std::uint8_t> GattApiRecords::descriptorValue(const void* buffer, std::size_t bufferBytes) {
    constexpr std::size_t header = offsetof(ble::BTH_LE_GATT_DESCRIPTOR_VALUE, Data);
    if (buffer == nullptr || bufferBytes < header) return {};
    ble::BTH_LE_GATT_DESCRIPTOR_VALUE value;
    // Only the fixed part is copied into a local record; the Data bytes are read straight from the
    // buffer below.
    std::memcpy(&value, buffer, header);
    if (value.DescriptorType == ble::ClientCharacteristicConfiguration) {
        const auto& bits = value.ClientCharacteristicConfiguration;
        // Bit 0 is notifications and bit 1 is indications, followed by a zero byte, so both set
        // give {3, 0}.
        return {static_cast<std::uint8_t>((bits.IsSubscribeToNotification ? 1 : 0) |
                                          (bits.IsSubscribeToIndication ? 2 : 0)),
                0};
    }
    const auto* data = static_cast<const std::uint8_t*>(buffer) + header;
    return {data, data + std::min<std::size_t>(value.DataSize, bufferBytes - header)};
}

std::vector<std::uint8_t> GattApiRecords::characteristicValueRecord(const std::vector<std::uint8_t>& value) {
    constexpr std::size_t header = offsetof(ble::BTH_LE_GATT_CHARACTERISTIC_VALUE, Data);
    // Never smaller than the record itself: the host may read all of it.
    std::vector<std::uint8_t> record(std::max(header + value.size(), sizeof(ble::BTH_LE_GATT_CHARACTERISTIC_VALUE)));
    const auto dataSize = static_cast<ULONG>(value.size());
    std::memcpy(record.data(), &dataSize, sizeof dataSize);
    std::copy(value.begin(), value.end(), record.begin() + header);
    return record;
}

ble::BTH_LE_GATT_DESCRIPTOR_VALUE GattApiRecords::clientConfiguration(bool notifications) {
    ble::BTH_LE_GATT_DESCRIPTOR_VALUE value{};
    value.DescriptorType = ble::ClientCharacteristicConfiguration;
    value.DescriptorUuid.IsShortUuid = TRUE;
    value.DescriptorUuid.Value.ShortUuid = kClientConfigurationUuid;
    // Indications stay off: the value asks only for notifications or for neither.
    value.ClientCharacteristicConfiguration.IsSubscribeToNotification = notifications ? TRUE : FALSE;
    return value;
}

ULONG GattApiRecords::writeFlags(GattWriteKind kind) {
    return kind == GattWriteKind::WithoutResponse ? ble::BLUETOOTH_GATT_FLAG_WRITE_WITHOUT_RESPONSE
                                                  : ble::BLUETOOTH_GATT_FLAG_NONE;
}

std::optional<GattValueEvent> GattApiRecords::valueEvent(const ble::BLUETOOTH_GATT_VALUE_CHANGED_EVENT* event,
                                                         const std::string& characteristicId) {
    if (event == nullptr) return std::nullopt;
    GattValueEvent out;
    out.characteristicId = characteristicId;
    out.attributeHandle = event->ChangedAttributeHandle;
    // An event with no value record yields an event with an empty value.
    if (const auto* value = event->CharacteristicValue) {
        // The event's own size bounds the data as well as the record's.
        const std::size_t size = std::min<std::size_t>(value->DataSize, event->CharacteristicValueDataSize);
        out.value.assign(value->Data, value->Data + size);
    }
    return out;
}

// ---- paths ----

std::string GattApiRecords::modalias(std::string_view original) {
    const std::string lower = hidtext::lowerCase(original);
    const std::string_view path = lower;
    // The search runs on the lower-cased path, so marks and hex digits match in any case and the
    // output is lower case.
    const std::size_t mark = path.find(kVendorMark);
    if (mark == std::string_view::npos) return {};
    const std::size_t vendorAt = mark + kVendorMark.size();
    // Example: a mark found at 10 puts the vendor digits at 22 to 25 and the product digits at 31
    // to 34, so the path must hold a character at 35.
    const std::size_t productAt = vendorAt + 4 + kProductMark.size();
    // Something follows the product id ("_rev&..."): a cut path is no answer.
    if (productAt + 4 >= path.size()) return {};
    const std::string_view vendor = path.substr(vendorAt, 4);
    const std::string_view product = path.substr(productAt, 4);
    // The product mark must sit between the two ids; any non-hex digit or other separator gives an
    // empty result.
    if (!allHex(vendor) || !allHex(product) || path.substr(vendorAt + 4, kProductMark.size()) != kProductMark)
        return {};
    return "bluetooth:v" + std::string(vendor) + "p" + std::string(product) + "d0000";
}

std::string GattApiRecords::interfacePath(const DEV_BROADCAST_DEVICEINTERFACE_W& broadcast) {
    constexpr std::size_t nameAt = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    // A record no longer than its header carries no name.
    if (broadcast.dbcc_size <= nameAt) return {};
    // The name may have no terminator inside the record, so units bounds the search. A dbcc_size
    // of the name offset plus 20 allows 10 units.
    const std::size_t units = (broadcast.dbcc_size - nameAt) / sizeof(wchar_t);
    const wchar_t* name = broadcast.dbcc_name;
    const std::size_t length = std::find(name, name + units, L'\0') - name;
    return hidtext::lowerCase(WideText::toUtf8(std::wstring_view(name, length)));
}

}  // namespace devio::platform
