#pragma once
// "NumRetries": how often the updater was started, kept per user.

#include <optional>
#include <cstdint>

namespace devio::platform {
class SettingsStore;
}

namespace r88app {

class LaunchCounter {
public:
    // Reads the counter (missing or unreadable: 0), adds 1 and writes it back,
    // all under the key's lock: updaters started together each count.
    // Returns the value written, nullopt when the key cannot be opened or written.
    static std::optional<std::uint32_t> Increment(devio::platform::SettingsStore& store);
};

}  // namespace r88app
