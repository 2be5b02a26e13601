// What bthprops and a radio's custom notifications hand back, recorded as the
// structures the system fills in, and the device registry's Bluetooth keys
// as a small tree: turned into the host layer's answers.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "devio/platform/windows/BluetoothApiRecords.h"
#include "devio/platform/windows/BluetoothRegistryWalk.h"

namespace devio::platform {
namespace {

// These GUIDs are used only as dbch_eventguid tags on the notifications built below. The L2CAP and
// radio-in-range ones select a decoding in BluetoothApiRecords::customEvent. The HCI one is
// expected to produce no notice at all.
constexpr GUID kL2capEvent = {0x7EAE4030, 0xB709, 0x4AA8, {0xAC, 0x55, 0xE9, 0x53, 0x82, 0x9C, 0x9D, 0xAA}};
constexpr GUID kRadioInRange = {0xEA3B5B82, 0x26EE, 0x450E, {0xB0, 0xD8, 0xD2, 0x6F, 0xE3, 0x0A, 0x38, 0x69}};
constexpr GUID kHciEvent = {0xFC240062, 0x1541, 0x49BE, {0xB4, 0x63, 0x84, 0xC4, 0xDC, 0xD7, 0xBF, 0x7F}};
// Every record in this file carries this address, so each notice produced can be checked against
// it. In a registry value it is stored low byte first, as 55 44 33 22 11 00 followed by padding;
// kAddressValue and addressFromValue show this.
constexpr BluetoothAddress kAddress = 0x001122334455;

// A custom notification as the window receives it: the header, then the
// record in dbch_data.
template <typename Record>
std::vector<std::uint8_t> customEvent(const GUID& event, const Record& record, std::size_t cut = 0) {
    // The record begins at dbch_data, so the buffer is the header prefix followed by the whole
    // record. A nonzero cut lowers only the dbch_size it reports. Every byte stays in the vector,
    // so a short notification can be posed without the test reading out of bounds.
    const std::size_t offset = offsetof(DEV_BROADCAST_HANDLE, dbch_data);
    std::vector<std::uint8_t> bytes(offset + sizeof record);
    DEV_BROADCAST_HANDLE header{};
    header.dbch_size = static_cast<DWORD>(bytes.size() - cut);
    header.dbch_devicetype = DBT_DEVTYP_HANDLE;
    header.dbch_eventguid = event;
    header.dbch_nameoffset = -1;
    // Only the header bytes up to dbch_data are copied. The record, not the header's own dbch_data
    // bytes, supplies the rest.
    std::memcpy(bytes.data(), &header, offset);
    std::memcpy(bytes.data() + offset, &record, sizeof record);
    return bytes;
}

// Reinterprets the bytes as the header the window is handed and returns the notices decoded from
// it. The vector must start with a full header, which customEvent above always writes.
std::vector<BluetoothNotice> notices(const std::vector<std::uint8_t>& bytes) {
    return BluetoothApiRecords::customEvent(*reinterpret_cast<const DEV_BROADCAST_HANDLE*>(bytes.data()));
}

// Builds an L2CAP channel event for kAddress on the given PSM. The initiated field stays 0 in
// every case.
BTH_L2CAP_EVENT_INFO l2cap(USHORT psm, bool connected) {
    BTH_L2CAP_EVENT_INFO info{};
    info.bthAddress = kAddress;
    info.psm = psm;
    info.connected = connected ? 1 : 0;
    info.initiated = 0;
    return info;
}

// previousDeviceFlags is the state before the change and deviceInfo.flags is the state after it.
// The decoder compares the two to decide what changed.
BTH_RADIO_IN_RANGE inRange(ULONG previous, ULONG current) {
    BTH_RADIO_IN_RANGE range{};
    range.deviceInfo.flags = current;
    range.deviceInfo.address = kAddress;
    std::strcpy(range.deviceInfo.name, "R88 VANTA");
    range.previousDeviceFlags = previous;
    return range;
}

// fConnected maps to connected and fRemembered maps to paired. The wide name is converted to
// UTF-8, so U+00E9 becomes the two bytes C3 A9.
TEST(BluetoothApiRecords, DeviceInfoTakesConnectionRememberedAndAnUnterminatedName) {
    BLUETOOTH_DEVICE_INFO raw{};
    raw.dwSize = sizeof raw;
    raw.Address.ullLong = kAddress;
    raw.fConnected = TRUE;
    raw.fRemembered = TRUE;
    raw.fAuthenticated = FALSE;
    const std::wstring name = L"R88 VANTA \u00e9";
    std::memcpy(raw.szName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    BluetoothDeviceInfo info = BluetoothApiRecords::deviceInfo(raw);
    EXPECT_TRUE(info.connected);
    EXPECT_TRUE(info.paired);
    EXPECT_EQ(info.name, "R88 VANTA \xc3\xa9");

    raw.fConnected = FALSE;
    raw.fRemembered = FALSE;
    // Every element of szName is filled, so the conversion must stop at the array's bound rather
    // than at a terminator. It yields exactly BLUETOOTH_MAX_NAME_SIZE 'x' characters.
    for (auto& c : raw.szName) c = L'x';  // no terminator anywhere
    info = BluetoothApiRecords::deviceInfo(raw);
    EXPECT_FALSE(info.connected);
    EXPECT_FALSE(info.paired);
    EXPECT_EQ(info.name, std::string(BLUETOOTH_MAX_NAME_SIZE, 'x'));
}

// Only PSM 0x0013 produces a notice, and its connected field chooses between Connected and
// Disconnected. Other PSMs produce nothing, even when connected. A notice from an L2CAP event is
// never Low Energy.
TEST(BluetoothApiRecords, OnlyTheHidInterruptChannelMakesConnections) {
    using Kind = BluetoothNotice::Kind;
    struct Case {
        USHORT psm;
        bool connected;
        std::optional<Kind> expected;
    };
    const Case cases[] = {
        {0x0013, true, Kind::Connected},
        {0x0013, false, Kind::Disconnected},
        {0x0011, true, std::nullopt},  // HID control
        {0x0001, false, std::nullopt},  // SDP
    };
    for (const Case& c : cases) {
        const auto found = notices(customEvent(kL2capEvent, l2cap(c.psm, c.connected)));
        SCOPED_TRACE(c.psm);
        // A case with no expected kind must produce an empty list. Such a case has nothing to
        // index, so the loop moves on.
        if (!c.expected) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].kind, *c.expected);
        EXPECT_EQ(found[0].address, kAddress);
        EXPECT_FALSE(found[0].lowEnergy);
    }
}

TEST(BluetoothApiRecords, RadioInRangeFlagChangesBecomeConnectionsAndLostPairings) {
    using Kind = BluetoothNotice::Kind;
    // These are the flag bits the decoder compares between the before and after states. The
    // address bit is set in every case; only the other bits change.
    constexpr ULONG personal = 0x10;
    constexpr ULONG connected = 0x20;
    constexpr ULONG lePersonal = 0x20000;
    constexpr ULONG address = 0x1;
    struct Case {
        const char* what;
        ULONG previous;
        ULONG current;
        std::vector<std::pair<Kind, bool>> expected;  // kind, Low Energy
    };
    // Take the third case as an example. Both connected and lePersonal disappear, so two notices
    // result: Disconnected first, then Unpaired, both Low Energy. A classic connect produces
    // nothing here because it is left to the L2CAP event. Connected without any pairing flag also
    // produces nothing.
    const std::vector<Case> cases = {
        {"Low Energy device connects", address | lePersonal, address | lePersonal | connected, {{Kind::Connected, true}}},
        {"Low Energy device disconnects", address | lePersonal | connected, address | lePersonal,
         {{Kind::Disconnected, true}}},
        {"Low Energy pairing removed while connected", address | lePersonal | connected, address,
         {{Kind::Disconnected, true}, {Kind::Unpaired, true}}},
        {"classic pairing removed", address | personal, address, {{Kind::Unpaired, false}}},
        {"classic device connecting is the L2CAP event's", address | personal, address | personal | connected, {}},
        {"unpaired Low Energy device seen connected", address, address | connected, {}},
        {"nothing changed", address | lePersonal | connected, address | lePersonal | connected, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto found = notices(customEvent(kRadioInRange, inRange(c.previous, c.current)));
        // The sizes are asserted first so that c.expected[i] stays in range. The order of the
        // notices is part of what is checked.
        ASSERT_EQ(found.size(), c.expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].kind, c.expected[i].first);
            EXPECT_EQ(found[i].lowEnergy, c.expected[i].second);
            EXPECT_EQ(found[i].address, kAddress);
        }
    }
}

TEST(BluetoothApiRecords, ShortUnknownAndForeignNotificationsChangeNothing) {
    // A size that does not cover the record: never read past it.
    EXPECT_TRUE(notices(customEvent(kL2capEvent, l2cap(0x0013, true), 1)).empty());
    // A cut of 4 leaves dbch_size short of header plus record. The flag change must therefore go
    // unread even though the bytes are present.
    EXPECT_TRUE(notices(customEvent(kRadioInRange, inRange(0x20000, 0x20020), 4)).empty());
    // An HCI event that names a connected address still produces no notice.
    BTH_HCI_EVENT_INFO hci{};
    hci.bthAddress = kAddress;
    hci.connected = 1;
    EXPECT_TRUE(notices(customEvent(kHciEvent, hci)).empty());
    auto notHandle = customEvent(kL2capEvent, l2cap(0x0013, true));
    // This is a well-formed L2CAP connect relabelled with a device type other than
    // DBT_DEVTYP_HANDLE. Its GUID and record still match, yet it must produce nothing.
    reinterpret_cast<DEV_BROADCAST_HANDLE*>(notHandle.data())->dbch_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    EXPECT_TRUE(notices(notHandle).empty());
}

// The model names are accepted with a Dev_ prefix in either case, followed by twelve hex digits. A
// pair of characters that is not hex is skipped and the rest shift down. For example, 00 11 zz 33
// 44 55 gives 0x0011334455.
TEST(BluetoothApiRecords, AddressesFromModelNamesAndRegistryValues) {
    struct Case {
        const char* model;
        std::optional<BluetoothAddress> expected;
    };
    const Case cases[] = {
        {"Dev_001122334455", 0x001122334455},
        {"dev_e1f2a3b4c5d6", 0xe1f2a3b4c5d6},
        {"001122334455", std::nullopt},    // twelve characters: too short
        {"Dev_0011zz334455", 0x0011334455},  // a pair that is no number is skipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(BluetoothApiRecords::addressFromModelName(c.model), c.expected);
    }
    // Eight bytes read low byte first give kAddress. The six-byte form of the same address is
    // rejected.
    EXPECT_EQ(BluetoothApiRecords::addressFromValue({0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00}), kAddress);
    EXPECT_EQ(BluetoothApiRecords::addressFromValue({0x55, 0x44, 0x33, 0x22, 0x11, 0x00}), std::nullopt);
}

// ---- the registry walk ----

class FakeRegistry : public IRegistryView {
public:
    // Inserts the path and each of its ancestors, so subkeys can list the intermediate levels. For
    // example, "A\\B\\C" inserts "A", then "A\\B", then "A\\B\\C".
    void key(const std::string& path) {
        for (std::size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1)) {
            keys_.insert(path.substr(0, at));
        }
        keys_.insert(path);
    }
    // Values live in one flat map keyed by key + "|" + name. The key is also registered so the
    // walk can reach it through subkeys.
    void value(const std::string& key, const std::string& name, std::vector<std::uint8_t> bytes) {
        this->key(key);
        values_[key + "|" + name] = std::move(bytes);
    }
    // Stores the text's bytes as they are, with no terminator and no wide conversion.
    void text(const std::string& key, const std::string& name, const std::string& text) {
        value(key, name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // Lists only direct children, meaning entries that are the key followed by a backslash and
    // contain no further backslash. For key "A", this returns "B" from "A\\B" but nothing from
    // "A\\B\\C". The names come back in std::set order.
    std::vector<std::string> subkeys(const std::string& key) override {
        std::vector<std::string> names;
        for (const std::string& k : keys_) {
            if (k.size() > key.size() + 1 && k.compare(0, key.size(), key) == 0 && k[key.size()] == '\\' &&
                k.find('\\', key.size() + 1) == std::string::npos) {
                names.push_back(k.substr(key.size() + 1));
            }
        }
        return names;
    }
    // An absent value gives nullopt, which keeps it distinct from a present but empty one.
    std::optional<std::vector<std::uint8_t>> value(const std::string& key, const std::string& name) override {
        const auto found = values_.find(key + "|" + name);
        if (found == values_.end()) return std::nullopt;
        return found->second;
    }

private:
    std::set<std::string> keys_;
    std::map<std::string, std::vector<std::uint8_t>> values_;
};

// The roots are taken from the walk itself, so the fake keys sit exactly where it reads.
const std::string kClassic = BluetoothRegistryWalk::kClassicRoot;
const std::string kLowEnergy = BluetoothRegistryWalk::kLowEnergyRoot;
const std::vector<std::uint8_t> kAddressValue = {0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00};
// A classic HID node: the model's name and the instance's parent prefix
// appear in it, not the instance's own name.
const std::string kClassicPath =
    "\\\\?\\hid#{00001124-0000-1000-8000-00805f9b34fb}_vid&00021209_pid&0001#9&2b3c4d5e&0&0000#"
    "{4d1e55b2-f16f-11cf-88cb-001111000030}";
// The model key is written in upper case, while kClassicPath holds it in lower case. A match
// therefore has to ignore case.
const std::string kClassicModel = "{00001124-0000-1000-8000-00805f9b34fb}_VID&00021209_PID&0001";

// For classic devices, the walk needs the model key's name in the path and then an instance whose
// ParentIDPrefix appears in it. The address then comes from Device Parameters\BluetoothAddress.
// For Low Energy devices, the instance's own name appears in the path and the address is parsed
// from the Dev_ model name.
TEST(BluetoothRegistryWalk, FindsTheDeviceOfAPathByModelThenInstanceOrParentPrefix) {
    struct Case {
        const char* what;
        std::function<void(FakeRegistry&)> fill;
        std::string path;
        std::optional<BluetoothHidLink> expected;
    };
    const std::vector<Case> cases = {
        {"classic, matched by the instance's parent prefix",
         [](FakeRegistry& r) {
             r.text(kClassic + "\\" + kClassicModel + "\\8&1a2b3c4d&0&001122334455_c00000000", "ParentIDPrefix",
                    "9&2b3c4d5e&0");
             r.value(kClassic + "\\" + kClassicModel + "\\8&1a2b3c4d&0&001122334455_c00000000\\Device Parameters",
                     "BluetoothAddress", kAddressValue);
         },
         kClassicPath, BluetoothHidLink{kAddress, false, {}}},
        {"classic, the model not in the path",
         [](FakeRegistry& r) {
             r.text(kClassic + "\\{00001124-0000-1000-8000-00805f9b34fb}_VID&00021209_PID&0002\\8&1&0", "ParentIDPrefix",
                    "9&2b3c4d5e&0");
             r.value(kClassic + "\\{00001124-0000-1000-8000-00805f9b34fb}_VID&00021209_PID&0002\\8&1&0\\Device Parameters",
                     "BluetoothAddress", kAddressValue);
         },
         kClassicPath, std::nullopt},
        {"classic, neither the instance nor its prefix in the path",
         [](FakeRegistry& r) {
             r.text(kClassic + "\\" + kClassicModel + "\\8&1&0", "ParentIDPrefix", "9&ffffffff&0");
             r.value(kClassic + "\\" + kClassicModel + "\\8&1&0\\Device Parameters", "BluetoothAddress", kAddressValue);
         },
         kClassicPath, std::nullopt},
        {"Low Energy, matched by the instance's name, the address from the model's name",
         [](FakeRegistry& r) {
             r.key(kLowEnergy + "\\Dev_e1f2a3b4c5d6\\8&3c4d5e6f&0&0000");
         },
         "\\\\?\\hid#{00001812-0000-1000-8000-00805f9b34fb}_dev_e1f2a3b4c5d6#8&3c4d5e6f&0&0000#"
         "{4d1e55b2-f16f-11cf-88cb-001111000030}",
         BluetoothHidLink{0xe1f2a3b4c5d6, true, {}}},
        {"nothing under either root", [](FakeRegistry&) {}, kClassicPath, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh registry so keys from one case never satisfy another.
        FakeRegistry registry;
        c.fill(registry);
        const auto link = BluetoothRegistryWalk::deviceForPath(registry, c.path);
        ASSERT_EQ(link.has_value(), c.expected.has_value());
        // When both sides are absent there is nothing more to compare. The third field of
        // BluetoothHidLink is not compared.
        if (!link) continue;
        EXPECT_EQ(link->address, c.expected->address);
        EXPECT_EQ(link->lowEnergy, c.expected->lowEnergy);
    }
}

}  // namespace
}  // namespace devio::platform
