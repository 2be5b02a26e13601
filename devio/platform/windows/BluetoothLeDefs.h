/*
 * Declares the GATT records, descriptor and event types, flag bits and entry-point function types
 * that code reaching BluetoothApis.dll at run time casts its exports to and passes records through
 * by address. The static_asserts pin each record's size and field offsets, and the pointer-sized
 * event record is checked on 64-bit builds only. Several records are variable length: a
 * one-element trailing array marks where data begins, and the caller allocates room past the
 * struct for the rest.
 */
#pragma once
// The host's Bluetooth Low Energy GATT records and entry points, as its
// published headers lay them out. The cross compiler's headers lack them, and
// BluetoothApis.dll is reached at run time only, so they are declared here.

#include <windows.h>

#include <cstddef>

namespace devio::platform::ble {

// IsShortUuid tells which union member is meaningful. The GUID's 4-byte alignment puts the union
// at offset 4 after the one-byte flag, for 20 bytes in all.
struct BTH_LE_UUID {
    BOOLEAN IsShortUuid;
    union {
        USHORT ShortUuid;
        GUID LongUuid;
    } Value;
};

// The 20-byte UUID comes first, so the handle sits at 20 and padding rounds the record to 24.
struct BTH_LE_GATT_SERVICE {
    BTH_LE_UUID ServiceUuid;
    USHORT AttributeHandle;
};

// The 2-byte service handle is padded to 4 for the UUID. Handles follow at 24 and 26, and the
// eight flags fill 28 to 35, 36 bytes in all.
struct BTH_LE_GATT_CHARACTERISTIC {
    USHORT ServiceHandle;
    BTH_LE_UUID CharacteristicUuid;
    USHORT AttributeHandle;
    USHORT CharacteristicValueHandle;
    BOOLEAN IsBroadcastable;
    BOOLEAN IsReadable;
    BOOLEAN IsWritable;
    BOOLEAN IsWritableWithoutResponse;
    BOOLEAN IsSignedWritable;
    BOOLEAN IsNotifiable;
    BOOLEAN IsIndicatable;
    BOOLEAN HasExtendedProperties;
};

// Enumerators count from 0 in this order, which must stay as written since the host reads the
// plain 4-byte value.
enum BTH_LE_GATT_DESCRIPTOR_TYPE {
    CharacteristicExtendedProperties,
    CharacteristicUserDescription,
    ClientCharacteristicConfiguration,
    ServerCharacteristicConfiguration,
    CharacteristicFormat,
    CharacteristicAggregateFormat,
    CustomDescriptor
};

// Two 2-byte handles, the 4-byte type at 4, the UUID at 8 to 28, the attribute handle at 28,
// padded to 32.
struct BTH_LE_GATT_DESCRIPTOR {
    USHORT ServiceHandle;
    USHORT CharacteristicHandle;
    BTH_LE_GATT_DESCRIPTOR_TYPE DescriptorType;
    BTH_LE_UUID DescriptorUuid;
    USHORT AttributeHandle;
};

// Variable length: DataSize bytes follow from Data.
struct BTH_LE_GATT_CHARACTERISTIC_VALUE {
    // A value of n bytes needs offsetof(Data) + n, that is 4 + n bytes: a 10-byte value needs 14.
    ULONG DataSize;
    UCHAR Data[1];
};

// Variable length as the characteristic value. The host decodes the
// descriptor types it knows into the union.
struct BTH_LE_GATT_DESCRIPTOR_VALUE {
    // The type takes 4 bytes, the UUID 4 to 24 and the union 24 to 72, so DataSize lands at 72 and
    // the data at 76.
    BTH_LE_GATT_DESCRIPTOR_TYPE DescriptorType;
    BTH_LE_UUID DescriptorUuid;
    union {
        struct {
            BOOLEAN IsReliableWriteEnabled;
            BOOLEAN IsAuxiliariesWritable;
        } CharacteristicExtendedProperties;
        struct {
            BOOLEAN IsSubscribeToNotification;
            BOOLEAN IsSubscribeToIndication;
        } ClientCharacteristicConfiguration;
        struct {
            BOOLEAN IsBroadcast;
        } ServerCharacteristicConfiguration;
        // The largest union member sets the union's size: two bytes padded to 4, a UUID to 24,
        // NameSpace padded to 28, a UUID to 48.
        struct {
            UCHAR Format;
            UCHAR Exponent;
            BTH_LE_UUID Unit;
            UCHAR NameSpace;
            BTH_LE_UUID Description;
        } CharacteristicFormat;
    };
    ULONG DataSize;
    UCHAR Data[1];
};

// The only event type, with value 0.
enum BTH_LE_GATT_EVENT_TYPE { CharacteristicValueChangedEvent };

// Variable length: NumCharacteristics records from Characteristics.
struct BLUETOOTH_GATT_VALUE_CHANGED_EVENT_REGISTRATION {
    // The count is padded to 4 before the array, so n characteristics need 4 + 36n bytes: two need
    // 76.
    USHORT NumCharacteristics;
    BTH_LE_GATT_CHARACTERISTIC Characteristics[1];
};

// On 64-bit builds the handle is padded to 8, the size sits at 8 and the pointer at 16, for 24
// bytes; the 32-bit layout is not asserted.
struct BLUETOOTH_GATT_VALUE_CHANGED_EVENT {
    USHORT ChangedAttributeHandle;
    std::size_t CharacteristicValueDataSize;
    // Points at a variable-length value laid out as above.
    BTH_LE_GATT_CHARACTERISTIC_VALUE* CharacteristicValue;
};

using BLUETOOTH_GATT_EVENT_HANDLE = HANDLE;
using BTH_LE_GATT_RELIABLE_WRITE_CONTEXT = ULONG64;

// Receives the event type, a pointer to that event's data, and the context given at registration.
typedef VOID(CALLBACK* PFNBLUETOOTH_GATT_EVENT_CALLBACK)(BTH_LE_GATT_EVENT_TYPE EventType, PVOID EventOutParameter,
                                                         PVOID Context);

// Single-bit flags that combine with OR; the zero value asks for none.
inline constexpr ULONG BLUETOOTH_GATT_FLAG_NONE = 0x00000000;
inline constexpr ULONG BLUETOOTH_GATT_FLAG_CONNECTION_ENCRYPTED = 0x00000001;
inline constexpr ULONG BLUETOOTH_GATT_FLAG_CONNECTION_AUTHENTICATED = 0x00000002;
inline constexpr ULONG BLUETOOTH_GATT_FLAG_FORCE_READ_FROM_DEVICE = 0x00000004;
inline constexpr ULONG BLUETOOTH_GATT_FLAG_FORCE_READ_FROM_CACHE = 0x00000008;
inline constexpr ULONG BLUETOOTH_GATT_FLAG_SIGNED_WRITE = 0x00000010;
inline constexpr ULONG BLUETOOTH_GATT_FLAG_WRITE_WITHOUT_RESPONSE = 0x00000020;
inline constexpr ULONG BLUETOOTH_GATT_FLAG_RETURN_ALL = 0x00000040;

// The entry points of BluetoothApis.dll.
typedef HRESULT(WINAPI* PFN_BluetoothGATTGetServices)(HANDLE hDevice, USHORT ServicesBufferCount,
                                                      BTH_LE_GATT_SERVICE* ServicesBuffer, USHORT* ServicesBufferActual,
                                                      ULONG Flags);
// Each enumeration call pairs a buffer with its USHORT element count and writes a USHORT count
// back through the last pointer.
typedef HRESULT(WINAPI* PFN_BluetoothGATTGetIncludedServices)(HANDLE hDevice, BTH_LE_GATT_SERVICE* ParentService,
                                                              USHORT IncludedServicesBufferCount,
                                                              BTH_LE_GATT_SERVICE* IncludedServicesBuffer,
                                                              USHORT* IncludedServicesBufferActual, ULONG Flags);
typedef HRESULT(WINAPI* PFN_BluetoothGATTGetCharacteristics)(HANDLE hDevice, BTH_LE_GATT_SERVICE* Service,
                                                             USHORT CharacteristicsBufferCount,
                                                             BTH_LE_GATT_CHARACTERISTIC* CharacteristicsBuffer,
                                                             USHORT* CharacteristicsBufferActual, ULONG Flags);
typedef HRESULT(WINAPI* PFN_BluetoothGATTGetDescriptors)(HANDLE hDevice, BTH_LE_GATT_CHARACTERISTIC* Characteristic,
                                                         USHORT DescriptorsBufferCount,
                                                         BTH_LE_GATT_DESCRIPTOR* DescriptorsBuffer,
                                                         USHORT* DescriptorsBufferActual, ULONG Flags);
// The buffer size goes in as a ULONG while the required size comes back as a USHORT.
typedef HRESULT(WINAPI* PFN_BluetoothGATTGetCharacteristicValue)(HANDLE hDevice,
                                                                 BTH_LE_GATT_CHARACTERISTIC* Characteristic,
                                                                 ULONG CharacteristicValueDataSize,
                                                                 BTH_LE_GATT_CHARACTERISTIC_VALUE* CharacteristicValue,
                                                                 USHORT* CharacteristicValueSizeRequired, ULONG Flags);
typedef HRESULT(WINAPI* PFN_BluetoothGATTGetDescriptorValue)(HANDLE hDevice, BTH_LE_GATT_DESCRIPTOR* Descriptor,
                                                             ULONG DescriptorValueDataSize,
                                                             BTH_LE_GATT_DESCRIPTOR_VALUE* DescriptorValue,
                                                             USHORT* DescriptorValueSizeRequired, ULONG Flags);
typedef HRESULT(WINAPI* PFN_BluetoothGATTSetDescriptorValue)(HANDLE hDevice, BTH_LE_GATT_DESCRIPTOR* Descriptor,
                                                             BTH_LE_GATT_DESCRIPTOR_VALUE* DescriptorValue,
                                                             ULONG Flags);
typedef HRESULT(WINAPI* PFN_BluetoothGATTSetCharacteristicValue)(
    HANDLE hDevice, BTH_LE_GATT_CHARACTERISTIC* Characteristic, BTH_LE_GATT_CHARACTERISTIC_VALUE* CharacteristicValue,
    BTH_LE_GATT_RELIABLE_WRITE_CONTEXT ReliableWriteContext, ULONG Flags);
// Takes a service handle, not a device one; the event handle it returns is what Unregister takes.
typedef HRESULT(WINAPI* PFN_BluetoothGATTRegisterEvent)(HANDLE hService, BTH_LE_GATT_EVENT_TYPE EventType,
                                                        PVOID EventParameterIn,
                                                        PFNBLUETOOTH_GATT_EVENT_CALLBACK Callback,
                                                        PVOID CallbackContext,
                                                        BLUETOOTH_GATT_EVENT_HANDLE* pEventHandle, ULONG Flags);
typedef HRESULT(WINAPI* PFN_BluetoothGATTUnregisterEvent)(BLUETOOTH_GATT_EVENT_HANDLE EventHandle, ULONG Flags);

// The host hands these records over by address: a layout that drifts from
// its own would be read wrongly without any other sign.
static_assert(sizeof(BTH_LE_UUID) == 20);
static_assert(offsetof(BTH_LE_UUID, Value) == 4);
static_assert(sizeof(BTH_LE_GATT_SERVICE) == 24);
static_assert(offsetof(BTH_LE_GATT_SERVICE, AttributeHandle) == 20);
static_assert(sizeof(BTH_LE_GATT_CHARACTERISTIC) == 36);
static_assert(offsetof(BTH_LE_GATT_CHARACTERISTIC, CharacteristicUuid) == 4);
static_assert(offsetof(BTH_LE_GATT_CHARACTERISTIC, AttributeHandle) == 24);
static_assert(offsetof(BTH_LE_GATT_CHARACTERISTIC, CharacteristicValueHandle) == 26);
static_assert(offsetof(BTH_LE_GATT_CHARACTERISTIC, IsBroadcastable) == 28);
static_assert(offsetof(BTH_LE_GATT_CHARACTERISTIC, HasExtendedProperties) == 35);
static_assert(sizeof(BTH_LE_GATT_DESCRIPTOR_TYPE) == 4);
static_assert(sizeof(BTH_LE_GATT_DESCRIPTOR) == 32);
static_assert(offsetof(BTH_LE_GATT_DESCRIPTOR, DescriptorType) == 4);
static_assert(offsetof(BTH_LE_GATT_DESCRIPTOR, DescriptorUuid) == 8);
static_assert(offsetof(BTH_LE_GATT_DESCRIPTOR, AttributeHandle) == 28);
static_assert(offsetof(BTH_LE_GATT_CHARACTERISTIC_VALUE, Data) == 4);
static_assert(offsetof(BTH_LE_GATT_DESCRIPTOR_VALUE, DescriptorUuid) == 4);
// 4 for the type plus 20 for the UUID.
static_assert(offsetof(BTH_LE_GATT_DESCRIPTOR_VALUE, ClientCharacteristicConfiguration) == 24);
// The union starts at 24 and its largest member, the format record, takes 48 bytes.
static_assert(offsetof(BTH_LE_GATT_DESCRIPTOR_VALUE, DataSize) == 72);
static_assert(offsetof(BTH_LE_GATT_DESCRIPTOR_VALUE, Data) == 76);
static_assert(offsetof(BLUETOOTH_GATT_VALUE_CHANGED_EVENT_REGISTRATION, Characteristics) == 4);
#ifdef _WIN64
static_assert(sizeof(BLUETOOTH_GATT_VALUE_CHANGED_EVENT) == 24);
static_assert(offsetof(BLUETOOTH_GATT_VALUE_CHANGED_EVENT, CharacteristicValueDataSize) == 8);
static_assert(offsetof(BLUETOOTH_GATT_VALUE_CHANGED_EVENT, CharacteristicValue) == 16);
#endif

}  // namespace devio::platform::ble
