/*
 * Applies the feature registration macro to the 0x1805 catalogue class; nothing else.
 */
#include "devio/features/Feature1805OOBState.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature1805OOBState, 1805);

}  // namespace devio
