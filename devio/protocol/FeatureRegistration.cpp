#include "devio/protocol/FeatureRegistration.h"

#include <string>

#include "devio/log/xLog.h"

namespace devio {

void announceFeatureInclusion(const char* className, const char* digits, std::atomic<bool>& announced) {
    if (announced.exchange(true)) return;
    const std::string inclusion = std::string("IFeatureForceInclusion") + digits;
    const std::string function = "devio::" + inclusion + "::" + inclusion;
    const std::string message = std::string("Devio: Feature") + digits + " included";
    // Runs during static initialisation: the line waits until the program uses xLog.
    xLogPrintOnceStarted(className, 3, function.c_str(), message.c_str());
}

}  // namespace devio
