#pragma once
// The words of the GATT records of a HID trace (see HidTrace.h):
// characteristic properties, descriptor types and write kinds by name.
// Shared by the recording and the parser.

#include <optional>
#include <string>
#include <string_view>

#include "devio/platform/GattTypes.h"

namespace devio {

class GattTraceText {
public:
    // "read,write,notify"; "-" when none is set.
    static std::string flags(const GattCharacteristicFlags& flags);
    static std::optional<GattCharacteristicFlags> flags(std::string_view text);

    static const char* descriptorType(GattDescriptorType type);
    static std::optional<GattDescriptorType> descriptorType(std::string_view name);

    static const char* writeKind(GattWriteKind kind);
    static std::optional<GattWriteKind> writeKind(std::string_view name);
};

}  // namespace devio
