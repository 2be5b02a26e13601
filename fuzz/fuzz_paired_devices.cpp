// Fuzz target: the paired-devices file reader must refuse or accept any bytes
// without crashing, and what it accepts must write back and read the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "devio/hardware/PairedDevicesFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string problem;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto entries = devio::PairedDevicesFile::parse(text, problem);
    if (!entries) return 0;
    const auto again = devio::PairedDevicesFile::parse(devio::PairedDevicesFile::render(*entries), problem);
    if (!again || *again != *entries) std::abort();
    return 0;
}
