/*
 * Applies the feature registration macro to the 0x1800 catalogue class; nothing else.
 */
#include "devio/features/Feature1800GenericTest.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature1800GenericTest, 1800);

}  // namespace devio
