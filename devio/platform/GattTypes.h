#pragma once
/// \file
/// Plain values exchanged with a GATT host (GattHost.h). UUIDs travel as lower
/// case text in the 8-4-4-4-12 form; object ids are the host's names for a
/// service, characteristic or descriptor (object paths on BlueZ).

#include <cstdint>
#include <string>
#include <vector>

#include "devio/platform/HidTypes.h"

namespace devio {

// Characteristic properties, as a peripheral declares them.
struct GattCharacteristicFlags {
    bool broadcastable = false;
    bool readable = false;
    bool writable = false;
    bool writableWithoutResponse = false;
    bool signedWritable = false;
    bool notifiable = false;
    bool indicatable = false;
    bool extendedProperties = false;
};

struct GattServiceRecord {
    std::string id;
    std::string uuid;
    std::uint16_t attributeHandle = 0;
};

struct GattCharacteristicRecord {
    std::string id;
    std::string uuid;
    std::uint16_t attributeHandle = 0;
    GattCharacteristicFlags flags;
};

// Descriptor types the logic tells apart; others are Other.
enum class GattDescriptorType { Other = 0, ClientConfiguration = 2 };

struct GattDescriptorRecord {
    std::string id;
    std::string characteristicId;  // the characteristic it belongs to
    std::string uuid;
    std::uint16_t attributeHandle = 0;
    GattDescriptorType type = GattDescriptorType::Other;
};

enum class GattWriteKind { WithResponse, WithoutResponse };

// A notified or indicated characteristic value.
struct GattValueEvent {
    std::string characteristicId;
    std::uint16_t attributeHandle = 0;
    std::vector<std::uint8_t> value;
};

// Registration of a value-changed callback or of a service watch; 0 = none.
using GattRegistrationId = std::uint64_t;

// A service of the watched UUID appeared or left.
struct GattServiceChange {
    bool arrived = false;
    std::string path;  // lower case, as findServices() lists it
};

}  // namespace devio
