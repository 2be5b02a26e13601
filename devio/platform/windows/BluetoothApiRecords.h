#pragma once
// What bthprops and a Bluetooth radio's device-change notifications hand back,
// turned into the host layer's types. Pure functions over the API's records,
// so recorded records test them.

#include <windows.h>
// After windows.h, whose types they use.
#include <bluetoothapis.h>
#include <bthdef.h>
#include <dbt.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devio/platform/BluetoothHost.h"

namespace devio::platform {

// What a radio's custom notification says happened to one device.
struct BluetoothNotice {
    enum class Kind { Connected, Disconnected, Unpaired };
    Kind kind = Kind::Connected;
    BluetoothAddress address = 0;
    bool lowEnergy = false;
};

class BluetoothApiRecords {
public:
    // Device-information flags of a radio-in-range record beyond the ones the
    // cross compiler's headers name.
    static constexpr ULONG kFlagPersonal = 0x10;
    static constexpr ULONG kFlagConnected = 0x20;
    static constexpr ULONG kFlagLowEnergyPersonal = 0x20000;
    // The L2CAP channel of HID input reports.
    static constexpr USHORT kPsmHidInterrupt = 0x0013;

    // BluetoothGetDeviceInfo's record. Paired is "remembered" (bonded); the
    // record cannot tell Low Energy apart.
    static BluetoothDeviceInfo deviceInfo(const BLUETOOTH_DEVICE_INFO& raw);

    // A DBT_CUSTOMEVENT of a radio handle; nothing for the events that change
    // no device, for unknown ones and for a record shorter than its layout.
    static std::vector<BluetoothNotice> customEvent(const DEV_BROADCAST_HANDLE& header);
    // A classic device's HID interrupt channel opening or closing.
    static std::optional<BluetoothNotice> l2capEvent(const BTH_L2CAP_EVENT_INFO& raw);
    // A device's flags changing: Low Energy connection, disconnection, and the
    // loss of a pairing of either kind.
    static std::vector<BluetoothNotice> radioInRange(const BTH_RADIO_IN_RANGE& raw);

    // A Low Energy model key named after its address (its last twelve
    // characters, most significant digit pair first); nothing when the name
    // is too short. Pairs that are not two hexadecimal digits are skipped.
    static std::optional<BluetoothAddress> addressFromModelName(std::string_view model);
    // The registry's "BluetoothAddress" value: eight bytes, least significant
    // first; nothing for a value of another size.
    static std::optional<BluetoothAddress> addressFromValue(const std::vector<std::uint8_t>& value);
};

}  // namespace devio::platform
