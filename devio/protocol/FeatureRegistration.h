#pragma once
// Registers a feature class under its number, from one line in the feature's
// own unit (inside namespace devio):
//
//     DEVIO_REGISTER_FEATURE(Feature0005DeviceNameType);
//
// The unit is linked whole into every program, so its static object runs
// before main(): it registers the class, then logs
// "Devio: Feature<digits> included" once per process, tagged with the class
// name. The digits are read from the class name as they are spelled there
// ("00c0", "1D4B"), and the build stops when they do not name kFeatureId.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string_view>

#include "devio/base/Byte.h"
#include "devio/protocol/FeatureRegistry.h"

namespace devio {

class IDevice;
class IFeature;

// A feature class is named "Feature" + four hex digits + what it does.
inline constexpr std::size_t kFeatureDigitsAt = 7;
inline constexpr std::size_t kFeatureDigitCount = 4;

// True when name is a feature class name whose digits, in either case, are featureId.
constexpr bool featureClassNameMatches(std::string_view name, int featureId) {
    if (name.size() <= kFeatureDigitsAt + kFeatureDigitCount || name.substr(0, kFeatureDigitsAt) != "Feature") {
        return false;
    }
    int value = 0;
    for (const char c : name.substr(kFeatureDigitsAt, kFeatureDigitCount)) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return false;
        value = value * 16 + digit;
    }
    return value == featureId;
}

// Registers creator under featureId and, unless announced is already set,
// logs the inclusion line for className.
void registerFeatureClass(const char* className, int featureId, FeatureRegistry::Creator creator,
                          std::atomic<bool>& announced);

template <class FeatureClass>
class FeatureRegistration {
public:
    explicit FeatureRegistration(const char* className) {
        registerFeatureClass(
            className, FeatureClass::kFeatureId,
            [](Byte index, std::weak_ptr<IDevice> device) -> std::shared_ptr<IFeature> {
                return std::make_shared<FeatureClass>(index, std::move(device));
            },
            announced_);
    }

private:
    // One per class, whichever unit registers it.
    static inline std::atomic<bool> announced_{false};
};

}  // namespace devio

#define DEVIO_REGISTER_FEATURE(FeatureClass)                                                            \
    static_assert(::devio::featureClassNameMatches(#FeatureClass, FeatureClass::kFeatureId),            \
                  #FeatureClass " must be named Feature<the four hex digits of its kFeatureId><name>"); \
    static const ::devio::FeatureRegistration<FeatureClass> g_featureRegistration(#FeatureClass)
