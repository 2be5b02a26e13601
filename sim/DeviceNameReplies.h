#pragma once
// The device name and type feature (0x0005) as every simulated Tavro 2.0
// device answers it: the name's length, the name in chunks, the type.

#include <cstdint>
#include <string>
#include <vector>

#include "sim/DeviceActions.h"

namespace sim {

class DeviceNameReplies {
public:
    // Answers request; true when it asked for the device type.
    static bool answer(const std::string& name, std::uint8_t type, const std::vector<std::uint8_t>& request,
                       DeviceActions& actions);
};

}  // namespace sim
