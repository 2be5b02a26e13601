#pragma once
// Texts and values the GATT bus and device derive from what the host reports:
// flag texts and UUID forms for the discovery log, the interface class of a
// service UUID, and the ids in a device's modalias.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devio/base/Byte.h"
#include "devio/hardware/DeviceChangeHeader.h"
#include "devio/platform/GattTypes.h"

namespace devio::gatttext {

// "B R W WWR SW N I E " for the set flags, in that order.
std::string flags(const GattCharacteristicFlags& flags);

// The 16- or 32-bit number of a UUID built on the Bluetooth base UUID.
std::optional<std::uint32_t> short_uuid(std::string_view uuid);

// Bytes as lower-case hexadecimal pairs without separators.
std::string hex(const std::vector<Byte>& bytes);

// The 16 bytes of a UUID text in reading order; all zero when it is malformed.
InterfaceClassId interface_class(std::string_view uuid);

struct ModaliasIds {
    std::string vendor;   // four hexadecimal digits as written
    std::string product;
    std::uint16_t product_id = 0;
};

// "usb:v1209p0001d0100" or "bluetooth:v1209p0001d0100"; nothing for other texts.
std::optional<ModaliasIds> modalias_ids(std::string_view modalias);

}  // namespace devio::gatttext
