// Fuzz target: the reply-cache file reader must reject or accept any bytes
// without crashing, and what it accepts must write back and read the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "devio/protocol/ReplyCacheFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string problem;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto document = devio::ReplyCacheFile::parse(text, problem);
    if (!document) return 0;
    const auto again = devio::ReplyCacheFile::parse(devio::ReplyCacheFile::serialize(*document), problem);
    if (!again || again->entries != document->entries || again->fw != document->fw) std::abort();
    return 0;
}
