/*
 * Turns the records that bthprops and radio notifications hand over into BluetoothDeviceInfo,
 * BluetoothNotice and address values, keeping no state. customEvent checks the notification type,
 * matches the event GUID, and copies the payload out only when the notification is long enough. It
 * then passes the payload to l2capEvent or radioInRange. The two address helpers turn registry
 * data, a model key's name or its BluetoothAddress value, into one integer address.
 */
#include "devio/platform/windows/BluetoothApiRecords.h"

#include <cstring>

#include "devio/platform/WideText.h"

namespace devio::platform {

namespace {

// Defined here rather than expecting a library to.
constexpr GUID kL2capEvent = {0x7EAE4030, 0xB709, 0x4AA8, {0xAC, 0x55, 0xE9, 0x53, 0x82, 0x9C, 0x9D, 0xAA}};
constexpr GUID kRadioInRange = {0xEA3B5B82, 0x26EE, 0x450E, {0xB0, 0xD8, 0xD2, 0x6F, 0xE3, 0x0A, 0x38, 0x69}};

// Bitwise comparison of all the GUID's bytes.
bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The record after the header, copied out when the notification is long
// enough to hold it (the data need not be aligned for it).
template <typename Record>
std::optional<Record> payload(const DEV_BROADCAST_HANDLE& header) {
    const std::size_t offset = offsetof(DEV_BROADCAST_HANDLE, dbch_data);
    // dbch_size counts the notification from the header's start, so the record fits only if it
    // reaches past dbch_data's offset by its own size; anything shorter gives nothing rather than
    // a read past the end.
    if (header.dbch_size < offset + sizeof(Record)) return std::nullopt;
    Record record;
    std::memcpy(&record, reinterpret_cast<const std::uint8_t*>(&header) + offset, sizeof record);
    return record;
}

// Either letter case is accepted; any other character gives -1, which the caller treats as a bad
// pair.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

BluetoothDeviceInfo BluetoothApiRecords::deviceInfo(const BLUETOOTH_DEVICE_INFO& raw) {
    BluetoothDeviceInfo info;
    // Any nonzero flag counts as true, not only TRUE.
    info.connected = raw.fConnected != FALSE;
    info.paired = raw.fRemembered != FALSE;
    // The name need not be terminated within its field.
    const std::size_t limit = sizeof raw.szName / sizeof raw.szName[0];
    std::size_t length = 0;
    while (length < limit && raw.szName[length] != L'\0') ++length;
    // A name that fills the whole field is taken whole; a shorter one stops at its first NUL.
    info.name = WideText::toUtf8(std::wstring_view(raw.szName, length));
    return info;
}

std::vector<BluetoothNotice> BluetoothApiRecords::customEvent(const DEV_BROADCAST_HANDLE& header) {
    // Notifications of other device types carry no handle record and give nothing.
    if (header.dbch_devicetype != DBT_DEVTYP_HANDLE) return {};
    if (sameGuid(header.dbch_eventguid, kL2capEvent)) {
        const auto record = payload<BTH_L2CAP_EVENT_INFO>(header);
        if (!record) return {};
        const auto notice = l2capEvent(*record);
        return notice ? std::vector<BluetoothNotice>{*notice} : std::vector<BluetoothNotice>{};
    }
    if (sameGuid(header.dbch_eventguid, kRadioInRange)) {
        const auto record = payload<BTH_RADIO_IN_RANGE>(header);
        return record ? radioInRange(*record) : std::vector<BluetoothNotice>{};
    }
    return {};
}

std::optional<BluetoothNotice> BluetoothApiRecords::l2capEvent(const BTH_L2CAP_EVENT_INFO& raw) {
    // Any channel other than the HID interrupt one gives nothing; connected is read as nonzero or
    // zero.
    if (raw.psm != kPsmHidInterrupt) return std::nullopt;
    BluetoothNotice notice;
    notice.kind = raw.connected != 0 ? BluetoothNotice::Kind::Connected : BluetoothNotice::Kind::Disconnected;
    notice.address = raw.bthAddress;
    return notice;
}

std::vector<BluetoothNotice> BluetoothApiRecords::radioInRange(const BTH_RADIO_IN_RANGE& raw) {
    constexpr ULONG kLowEnergyConnected = kFlagLowEnergyPersonal | kFlagConnected;
    const ULONG current = raw.deviceInfo.flags;
    const ULONG previous = raw.previousDeviceFlags;
    // added holds the bits newly set and removed the bits cleared. With previous =
    // kFlagLowEnergyPersonal | kFlagConnected and current = kFlagLowEnergyPersonal, removed is
    // kFlagConnected and added is 0, so only a Low Energy Disconnected notice results.
    const ULONG added = current & ~previous;
    const ULONG removed = previous & ~current;
    const BluetoothAddress address = raw.deviceInfo.address;
    std::vector<BluetoothNotice> notices;
    // A disconnection needs both bits set before and at least one of them gone, so a device that
    // was paired but not connected reports none.
    if ((previous & kLowEnergyConnected) == kLowEnergyConnected && (removed & kLowEnergyConnected) != 0) {
        notices.push_back({BluetoothNotice::Kind::Disconnected, address, true});
    }
    if ((removed & (kFlagPersonal | kFlagLowEnergyPersonal)) != 0) {
        // lowEnergy is true when the Low Energy pairing bit was the one dropped; a classic pairing
        // alone gives false.
        notices.push_back({BluetoothNotice::Kind::Unpaired, address, (removed & kFlagLowEnergyPersonal) != 0});
    }
    // Notices keep this order: disconnection, loss of pairing, connection.
    if ((current & kLowEnergyConnected) == kLowEnergyConnected && (added & kLowEnergyConnected) != 0) {
        notices.push_back({BluetoothNotice::Kind::Connected, address, true});
    }
    return notices;
}

std::optional<BluetoothAddress> BluetoothApiRecords::addressFromModelName(std::string_view model) {
    // Exactly twelve characters are refused too, since a model key needs something before its
    // address.
    if (model.size() <= 12) return std::nullopt;
    const std::string_view digits = model.substr(model.size() - 12);
    std::vector<std::uint8_t> bytes;
    // Reads the twelve characters as six pairs. For a name ending in 001A7DDA7113 the bytes are 00
    // 1A 7D DA 71 13 and the address is 0x001A7DDA7113.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        const int high = hexDigit(digits[i]);
        const int low = hexDigit(digits[i + 1]);
        // A skipped pair leaves fewer bytes, and the remaining ones shift down: one bad pair gives
        // a 40-bit result.
        if (high < 0 || low < 0) continue;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    // Most significant first in the name; the address is the bytes read back
    // from the last, the least significant.
    BluetoothAddress address = 0;
    for (std::uint8_t byte : bytes) address = (address << 8) | byte;
    return address;
}

std::optional<BluetoothAddress> BluetoothApiRecords::addressFromValue(const std::vector<std::uint8_t>& value) {
    // Only an eight-byte value is accepted, and only its first six bytes are used, value[0]
    // lowest: 13 71 DA 7D 1A 00 gives 0x001A7DDA7113.
    if (value.size() != 8) return std::nullopt;
    BluetoothAddress address = 0;
    for (std::size_t i = 0; i < 6; ++i) address |= static_cast<BluetoothAddress>(value[i]) << (8 * i);
    return address;
}

}  // namespace devio::platform
