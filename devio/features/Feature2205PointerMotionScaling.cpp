/*
 * Enters Feature2205PointerMotionScaling in the feature registry under number 2205.
 */
#include "devio/features/Feature2205PointerMotionScaling.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature2205PointerMotionScaling, 2205);

}  // namespace devio
