#include "app/LaunchCounter.h"

#include "app/ProductConstants.h"
#include "devio/platform/SettingsStore.h"

namespace r88app {

std::optional<std::uint32_t> LaunchCounter::Increment(devio::platform::SettingsStore& store) {
    std::optional<devio::platform::SettingsKey> key = store.create(kSettingsKeyPath);
    if (!key) return std::nullopt;
    const std::uint32_t count = key->readDword("NumRetries").value_or(0) + 1;
    if (!key->writeDword("NumRetries", count)) return std::nullopt;
    return count;
}

}  // namespace r88app
