/*
 * Finds the Bluetooth address behind a HID path by reading an IRegistryView. deviceForPath runs
 * walk under the classic root and then the Low Energy root, and the first address found decides
 * the result and its lowEnergy flag. walk filters model subkeys by their lower-cased name and
 * instance subkeys through instanceMatches. It then reads the address value and falls back to the
 * model name.
 */
#include "devio/platform/windows/BluetoothRegistryWalk.h"

#include "devio/platform/HidText.h"
#include "devio/platform/windows/BluetoothApiRecords.h"

namespace devio::platform {

namespace {

bool contains(const std::string& path, const std::string& part) {
    // An empty part never matches, so an empty key name or prefix cannot match every path.
    return !part.empty() && path.find(part) != std::string::npos;
}

std::string text(const std::vector<std::uint8_t>& bytes) {
    // Stored strings may keep their NUL terminator; everything from the first NUL on is dropped.
    std::string out(bytes.begin(), bytes.end());
    const auto end = out.find('\0');
    if (end != std::string::npos) out.resize(end);
    return out;
}

}  // namespace

std::optional<BluetoothHidLink> BluetoothRegistryWalk::deviceForPath(IRegistryView& registry, const std::string& path) {
    for (const bool lowEnergy : {false, true}) {
        const auto address = walk(registry, lowEnergy ? kLowEnergyRoot : kClassicRoot, path);
        // The link's third member is left empty.
        if (address) return BluetoothHidLink{*address, lowEnergy, {}};
    }
    return std::nullopt;
}

std::optional<BluetoothAddress> BluetoothRegistryWalk::walk(IRegistryView& registry, const std::string& root,
                                                            const std::string& path) {
    for (const std::string& model : registry.subkeys(root)) {
        if (!contains(path, hidtext::lowerCase(model))) continue;
        const std::string modelKey = root + "\\" + model;
        for (const std::string& instance : registry.subkeys(modelKey)) {
            const std::string instanceKey = modelKey + "\\" + instance;
            if (!instanceMatches(registry, instanceKey, instance, path)) continue;
            const auto value = registry.value(instanceKey + "\\Device Parameters", "BluetoothAddress");
            // A missing value or one of the wrong size falls through to the model name; if that
            // also fails, the next instance is tried.
            if (const auto address = value ? BluetoothApiRecords::addressFromValue(*value) : std::nullopt) return address;
            // A Low Energy model without the value is named after its address.
            if (const auto address = BluetoothApiRecords::addressFromModelName(model)) return address;
        }
    }
    return std::nullopt;
}

bool BluetoothRegistryWalk::instanceMatches(IRegistryView& registry, const std::string& key,
                                            const std::string& instance, const std::string& path) {
    if (contains(path, hidtext::lowerCase(instance))) return true;
    const auto prefix = registry.value(key, "ParentIDPrefix");
    // The prefix as stored: the path is lower case, and so is the prefix
    // Windows writes.
    return prefix && contains(path, text(*prefix));
}

}  // namespace devio::platform
