#pragma once
// Registers a feature class under its number, from one line in the feature's
// own unit (inside namespace devio):
//
//     DEVIO_REGISTER_FEATURE(Feature0005DeviceNameType, 0005);
//
// The second argument is the four digits as the feature's inclusion line
// spells them ("00c0", "1D4B", "1e00"). The unit is linked whole into every
// program, so its static object runs before main(): it registers the class
// and constructs the feature's force-inclusion object
// (IFeatureForceInclusion<digits>), which logs "Devio: Feature<digits>
// included" once per process, tagged with the class name. The build stops
// when the class name or the digits do not name kFeatureId.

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

// True when digits are four hex digits, in either case, whose value is featureId.
constexpr bool featureDigitsMatch(std::string_view digits, int featureId) {
    if (digits.size() != kFeatureDigitCount) return false;
    int value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return false;
        value = value * 16 + digit;
    }
    return value == featureId;
}

// True when name is a feature class name whose digits, in either case, are featureId.
constexpr bool featureClassNameMatches(std::string_view name, int featureId) {
    return name.size() > kFeatureDigitsAt + kFeatureDigitCount && name.substr(0, kFeatureDigitsAt) == "Feature" &&
           featureDigitsMatch(name.substr(kFeatureDigitsAt, kFeatureDigitCount), featureId);
}

// The force-inclusion line: "Devio: Feature<digits> included", once per
// process for each inclusion class (announced is that class's own flag),
// logged once the program has started xLog.
void announceFeatureInclusion(const char* className, const char* digits, std::atomic<bool>& announced);

template <class FeatureClass, class ForceInclusion>
class FeatureRegistration {
public:
    explicit FeatureRegistration(const char* className) {
        FeatureRegistry::registerFeature(
            FeatureClass::kFeatureId,
            [](Byte index, std::weak_ptr<IDevice> device) -> std::shared_ptr<IFeature> {
                return std::make_shared<FeatureClass>(index, std::move(device));
            },
            className);
        ForceInclusion included;
    }
};

}  // namespace devio

// The inclusion class is the unit's own (anonymous namespace): two classes
// of one number each have theirs.
#define DEVIO_FEATURE_INCLUSION_(FeatureClass, digits)                                                    \
    static_assert(::devio::featureClassNameMatches(#FeatureClass, FeatureClass::kFeatureId),              \
                  #FeatureClass " must be named Feature<the four hex digits of its kFeatureId><name>");   \
    static_assert(::devio::featureDigitsMatch(#digits, FeatureClass::kFeatureId),                         \
                  #digits " must be the four hex digits of " #FeatureClass "::kFeatureId");               \
    namespace {                                                                                           \
    class IFeatureForceInclusion##digits {                                                                \
    public:                                                                                               \
        IFeatureForceInclusion##digits() { ::devio::announceFeatureInclusion(#FeatureClass, #digits, announced_); } \
                                                                                                          \
    private:                                                                                              \
        static inline std::atomic<bool> announced_{false};                                                \
    };                                                                                                    \
    }                                                                                                     \
    static_assert(true)

#define DEVIO_REGISTER_FEATURE(FeatureClass, digits)                                                      \
    DEVIO_FEATURE_INCLUSION_(FeatureClass, digits);                                                       \
    namespace {                                                                                           \
    const ::devio::FeatureRegistration<FeatureClass, IFeatureForceInclusion##digits> g_featureRegistration{#FeatureClass}; \
    }                                                                                                     \
    static_assert(true)

// A further class of a number whose registry entry is another class's: the
// class logs its inclusion line but leaves the registry alone.
#define DEVIO_ANNOUNCE_FEATURE_CLASS(FeatureClass, digits)                                                \
    DEVIO_FEATURE_INCLUSION_(FeatureClass, digits);                                                       \
    namespace {                                                                                           \
    const IFeatureForceInclusion##digits g_featureInclusion;                                              \
    }                                                                                                     \
    static_assert(true)
