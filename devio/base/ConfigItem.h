#pragma once
/// \file
/// Numbers of the library's boolean configuration items (config_get/config_set).

namespace devio {

enum ConfigItem : unsigned {
    kConfigBluetoothActive = 0,  // accept classic Bluetooth devices
    kConfigBleActive = 1,        // accept Low Energy HID devices
    kConfigBleMonitor = 2,       // Low Energy second channel becomes a monitor
    kConfigUseBleTavro = 3,      // Low Energy data over GATT instead of HID
    kConfigVarnelActive = 4,     // accept receivers and their devices
    kConfigUsbActive = 5,        // accept directly attached devices
    kConfigGattBlocked = 6,      // GATT writes refused (process-wide)
    kConfigBrbWorkaround = 7,    // stale-reply workaround behind receivers
    kConfigGenericCache = 8,     // reply cache
};

inline constexpr unsigned kConfigItemCount = 9;

}  // namespace devio
