#include "devio/protocol/FeatureRegistration.h"

#include <string>

#include "devio/log/xLog.h"

namespace devio {

void announceFeatureInclusion(const char* className, const char* digits, std::atomic<bool>& announced) {
    if (announced.exchange(true)) return;
    const std::string inclusion = std::string("IFeatureForceInclusion") + digits;
    const std::string function = "devio::" + inclusion + "::" + inclusion;
    xLogPrint(className, 3, function.c_str(), "Devio: Feature%s included", digits);
}

}  // namespace devio
