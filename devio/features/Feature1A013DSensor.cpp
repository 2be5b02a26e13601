/*
 * Applies the feature registration macro to the 0x1A01 catalogue class; nothing else.
 */
#include "devio/features/Feature1A013DSensor.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature1A013DSensor, 1A01);

}  // namespace devio
