/*
 * Enters Feature6501Gestures in the feature registry under number 6501.
 */
#include "devio/features/Feature6501Gestures.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature6501Gestures, 6501);

}  // namespace devio
