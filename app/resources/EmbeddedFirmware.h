#pragma once
// The firmware image compiled into the program (generated at build time from
// the file named by the R88_FIRMWARE_IMAGE cache option).

#include <cstddef>
#include <cstdint>

namespace r88app::resources {

extern const std::uint8_t kEmbeddedFirmware[];
extern const std::size_t kEmbeddedFirmwareSize;

}  // namespace r88app::resources
