/*
 * Enters Feature4530DualPlatform in the feature registry under number 4530.
 */
#include "devio/features/Feature4530DualPlatform.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature4530DualPlatform, 4530);

}  // namespace devio
