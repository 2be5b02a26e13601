#include "devio/protocol/FeatureRegistration.h"

#include <string>

#include "devio/log/xLog.h"

namespace devio {

void registerFeatureClass(const char* className, int featureId, FeatureRegistry::Creator creator,
                          std::atomic<bool>& announced) {
    FeatureRegistry::registerFeature(featureId, std::move(creator));
    if (announced.exchange(true)) return;
    const std::string digits(std::string_view(className).substr(kFeatureDigitsAt, kFeatureDigitCount));
    // The function these lines have always named, so readers of the log and its filters keep matching.
    const std::string function = "devio::IFeatureForceInclusion" + digits + "::IFeatureForceInclusion" + digits;
    xLogPrint(className, 3, function.c_str(), "Devio: Feature%s included", digits.c_str());
}

}  // namespace devio
