#pragma once
// One firmware image being written: its bytes (not owned), its packet count
// and how far the current attempt has got.

#include <cstdint>

namespace r88app {

struct DFUWriter {
    std::uint32_t size = 0;
    const std::uint8_t* data = nullptr;
    std::uint32_t packetCount = 0;
    std::uint32_t offset = 0;  // bytes accepted in this attempt; a multiple of 16
};

}  // namespace r88app
