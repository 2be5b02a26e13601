/*
 * Registers Feature8111LatencyMonitoring with the feature registration macro under 8111.
 */
#include "devio/features/Feature8111LatencyMonitoring.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature8111LatencyMonitoring, 8111);

}  // namespace devio
