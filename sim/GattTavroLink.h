#pragma once
// The device side of the maker's GATT input/output characteristic: a written
// value becomes the Tavro report a device model understands, and a report
// the model sends becomes the value it notifies.

#include <cstdint>
#include <vector>

#include "sim/Scenario.h"

namespace sim {

class GattTavroLink {
public:
    // Fixed: [0x11] + value (the device index leads the value). Variable:
    // [0x11, 0xFF] + value. Both padded to 20 bytes.
    static std::vector<std::uint8_t> reportFromValue(const std::vector<std::uint8_t>& value, GattIo io);
    // Fixed: bytes 1..19 of the report padded to 20. Variable: bytes 2 on.
    static std::vector<std::uint8_t> valueFromReport(const std::vector<std::uint8_t>& report, GattIo io);
};

}  // namespace sim
