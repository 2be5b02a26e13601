#pragma once
// Reads the uevent text of a HID device ("HID_ID=0003:00001209:00000001",
// "HID_NAME=...", one KEY=VALUE per line).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devio {

struct HidUeventIds {
    std::uint32_t bus = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

class HidUevent {
public:
    // The value of the first line KEY=..., or nothing when no line has it.
    static std::optional<std::string> value(std::string_view text, std::string_view key);
    // HID_ID parsed: three hexadecimal fields separated by ':'; vendor and
    // product must fit 16 bits.
    static std::optional<HidUeventIds> ids(std::string_view text);
};

}  // namespace devio
