#pragma once
// The test firmware image generated at build time (see FirmwareImageLayout.h).

#include <cstdint>
#include <span>

namespace sim {

class TestFirmwareImage {
public:
    static std::span<const std::uint8_t> bytes();
};

}  // namespace sim
