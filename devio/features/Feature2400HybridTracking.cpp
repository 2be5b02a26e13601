/*
 * Enters Feature2400HybridTracking in the feature registry under number 2400.
 */
#include "devio/features/Feature2400HybridTracking.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature2400HybridTracking, 2400);

}  // namespace devio
