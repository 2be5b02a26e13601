/*
 * Enters Feature6012Gestures in the feature registry under number 6012.
 */
#include "devio/features/Feature6012Gestures.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature6012Gestures, 6012);

}  // namespace devio
