#include "examples/devio-monitor/FeatureNames.h"

#include "devio/protocol/FeatureRegistry.h"
#include "examples/devio-monitor/EventText.h"

namespace devio_monitor {

namespace {

// "Feature" and four digits come before the descriptive part of a class name.
constexpr std::size_t kNameAt = 11;

}  // namespace

std::string FeatureNames::describe(int featureId) {
    const std::string className = devio::FeatureRegistry::className(featureId);
    const std::string number = EventText::hex4(static_cast<unsigned>(featureId));
    if (className.size() <= kNameAt) return number + " (not known to the library)";
    return number + " " + className.substr(kNameAt);
}

std::string FeatureNames::deviceType(int type) {
    switch (type) {
    case 0: return "keyboard";
    case 3: return "mouse";
    default: return "type " + std::to_string(type);
    }
}

}  // namespace devio_monitor
