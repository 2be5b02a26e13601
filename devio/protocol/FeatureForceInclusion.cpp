/*
 * Logs a feature's inclusion line once per flag: logged.exchange(true) returns the old value, so
 * only the first constructor, on any thread, prints it.
 */
#include "devio/protocol/FeatureForceInclusion.h"

#include "devio/log/xLog.h"

namespace devio {

FeatureForceInclusion::FeatureForceInclusion(std::atomic<bool>& logged, const char* digits, const char* tag,
                                             const char* function) {
    if (logged.exchange(true)) return;
    xLogPrint(tag, 3, function, "Devio: Feature%s included", digits);
}

}  // namespace devio
