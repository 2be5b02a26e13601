// Fuzz target: the settings file reader takes any bytes without crashing,
// and what it accepts writes back to the same values.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "devio/platform/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using devio::platform::SettingsFile;
    const auto file = SettingsFile::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!file) return 0;
    const auto again = SettingsFile::parse(file->serialise());
    if (!again || again->values().size() != file->values().size()) std::abort();
    for (std::size_t i = 0; i < file->values().size(); ++i) {
        const auto& a = file->values()[i];
        const auto& b = again->values()[i];
        if (a.name != b.name || a.type != b.type || a.dword != b.dword || a.text != b.text) std::abort();
    }
    return 0;
}
