/*
 * Enters Feature6500Gestures in the feature registry under number 6500.
 */
#include "devio/features/Feature6500Gestures.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature6500Gestures, 6500);

}  // namespace devio
