/*
 * Enters Feature4531MultiPlatform in the feature registry under number 4531.
 */
#include "devio/features/Feature4531MultiPlatform.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature4531MultiPlatform, 4531);

}  // namespace devio
