#pragma once
// What BluetoothApis.dll and the device-change messages hand over for GATT,
// turned into the host layer's types and back. Pure functions over the
// host's records, so recorded records test them.
//
// Record ids name the host's attribute handles ("characteristic/000c/000e/000f":
// service, declaration and value handle), so that a record found through one
// opened service can be handed back to a later one of the same peripheral.

#include <windows.h>
// After windows.h, whose types it uses:
#include <dbt.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devio/platform/GattTypes.h"
#include "devio/platform/windows/BluetoothLeDefs.h"

namespace devio::platform {

class GattApiRecords {
public:
    // Lower-case 8-4-4-4-12 text; a short UUID over the Bluetooth base UUID.
    static std::string uuidText(const ble::BTH_LE_UUID& uuid);
    static std::string guidText(const GUID& guid);
    // 8-4-4-4-12 text in either case; none when malformed.
    static std::optional<GUID> guid(std::string_view text);
    // Short when the text is a 16-bit UUID over the base UUID.
    static std::optional<ble::BTH_LE_UUID> uuid(std::string_view text);

    static GattServiceRecord service(const ble::BTH_LE_GATT_SERVICE& raw);
    static GattCharacteristicRecord characteristic(const ble::BTH_LE_GATT_CHARACTERISTIC& raw);
    static GattDescriptorRecord descriptor(const ble::BTH_LE_GATT_DESCRIPTOR& raw, const std::string& characteristicId);
    // The host's records behind ours; none for a record these did not make.
    static std::optional<ble::BTH_LE_GATT_SERVICE> rawService(const GattServiceRecord& record);
    static std::optional<ble::BTH_LE_GATT_CHARACTERISTIC> rawCharacteristic(const GattCharacteristicRecord& record);
    static std::optional<ble::BTH_LE_GATT_DESCRIPTOR> rawDescriptor(const GattDescriptorRecord& record);

    // The bytes of a value record the host filled, bufferBytes long; a
    // DataSize past the buffer is cut to it.
    static std::vector<std::uint8_t> characteristicValue(const void* buffer, std::size_t bufferBytes);
    // A client configuration comes as the host decoded it (two bytes: bit 0
    // notifications, bit 1 indications); others as their bytes.
    static std::vector<std::uint8_t> descriptorValue(const void* buffer, std::size_t bufferBytes);
    // A BTH_LE_GATT_CHARACTERISTIC_VALUE carrying value, for a write.
    static std::vector<std::uint8_t> characteristicValueRecord(const std::vector<std::uint8_t>& value);
    // The client configuration that switches notifications on or off.
    static ble::BTH_LE_GATT_DESCRIPTOR_VALUE clientConfiguration(bool notifications);
    static ULONG writeFlags(GattWriteKind kind);
    // What the value-changed callback received (its EventOutParameter); none
    // without one.
    static std::optional<GattValueEvent> valueEvent(const ble::BLUETOOTH_GATT_VALUE_CHANGED_EVENT* event,
                                                    const std::string& characteristicId);

    // "bluetooth:v1209p0002d0000" from the "}_dev_vid&021209_pid&0002_" part
    // of a service path (vendor ids of the USB source only; hexadecimal
    // digits lower case, as the library keys paths); empty without it.
    static std::string modalias(std::string_view path);
    // The path of an interface arrival or removal, lower case, read no
    // further than the record's size.
    static std::string interfacePath(const DEV_BROADCAST_DEVICEINTERFACE_W& broadcast);
};

}  // namespace devio::platform
