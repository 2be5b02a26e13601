#pragma once
// The special-keys feature of a simulated device (0x1B03 or 0x1B04): its
// controls and their reporting (diversion, and the remap of 0x1B04). Any
// program may read and change them; each reply carries its asker's swid.

#include <cstdint>
#include <map>
#include <vector>

#include "sim/DeviceActions.h"

namespace sim {

struct SimControl {
    std::uint16_t id = 0;
    std::uint16_t task = 0;
    std::uint8_t flags = 0;
};

class SpecialKeysModel {
public:
    enum class Generation { Diversion1B03, Remapping1B04 };

    SpecialKeysModel(Generation generation, std::vector<SimControl> controls);

    void answer(const std::vector<std::uint8_t>& request, DeviceActions& actions);
    // The reporting value a program set for control (0 when none did).
    std::uint8_t reporting(std::uint16_t control) const;

private:
    struct Reporting {
        std::uint8_t flags = 0;
        std::uint16_t remap = 0;
    };

    void controlInfo(const std::vector<std::uint8_t>& request, DeviceActions& actions) const;
    void getReporting(const std::vector<std::uint8_t>& request, DeviceActions& actions);
    void setReporting(const std::vector<std::uint8_t>& request, DeviceActions& actions);
    std::vector<std::uint8_t> reportingReply(std::uint16_t control);
    bool known(std::uint16_t control) const;

    const Generation generation_;
    const std::vector<SimControl> controls_;
    std::map<std::uint16_t, Reporting> reporting_;
};

}  // namespace sim
