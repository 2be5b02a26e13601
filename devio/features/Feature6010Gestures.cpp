/*
 * Enters Feature6010Gestures in the feature registry under number 6010.
 */
#include "devio/features/Feature6010Gestures.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature6010Gestures, 6010);

}  // namespace devio
