/*
 * Counts launches under the updater's settings key.
 */
#include "app/LaunchCounter.h"

#include "app/ProductConstants.h"
#include "devio/platform/SettingsStore.h"

namespace r88app {

std::optional<std::uint32_t> LaunchCounter::Increment(devio::platform::SettingsStore& store) {
    std::optional<devio::platform::SettingsKey> key = store.create(kSettingsKeyPath);
    if (!key) return std::nullopt;
    // Returns nullopt whenever the key cannot be created.
    return key->incrementDword("NumRetries");
}

}  // namespace r88app
