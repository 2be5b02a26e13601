/*
 * Exposes the build-generated firmware bytes as a read-only span over the externally defined array
 * and its size. Building the span copies no bytes.
 */
#include "sim/TestFirmwareImage.h"

#include <cstddef>

namespace sim::generated {
extern const std::uint8_t kTestFirmwareBytes[];
extern const std::size_t kTestFirmwareSize;
}  // namespace sim::generated

namespace sim {

std::span<const std::uint8_t> TestFirmwareImage::bytes() {
    return {generated::kTestFirmwareBytes, generated::kTestFirmwareSize};
}

}  // namespace sim
