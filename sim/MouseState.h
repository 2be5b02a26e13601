#pragma once
// What the mouse keeps across its incarnations (application, bootloader):
// the firmware it runs and its non-volatile settings.

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace sim {

struct MouseState {
    std::uint16_t bcdVersion = 0x2701;
    std::uint16_t bcdBuild = 0x0006;
    std::uint32_t unitId = 0x5A11C0DE;
    std::uint16_t cookie = 0;
    std::array<std::uint8_t, 3> ledEntry1{1, 0, 0};
    bool onboardMode = true;
    std::uint16_t activeProfile = 1;
    std::uint8_t resolutionIndex = 0;
    std::map<std::uint16_t, std::vector<std::uint8_t>> sectors;  // profile memory
    bool applicationValid = true;  // cleared when a transfer starts erasing
    unsigned errorPacketsSent = 0;  // attempts that already saw the injected error
    bool dropPacketDone = false;
    bool unplugDone = false;
};

}  // namespace sim
