/*
 * Enters Feature2110SmartShift in the feature registry under number 2110.
 */
#include "devio/features/Feature2110SmartShift.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature2110SmartShift, 2110);

}  // namespace devio
