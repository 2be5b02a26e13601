/*
 * Applies the feature registration macro to the 0x1814 catalogue class; nothing else.
 */
#include "devio/features/Feature1814ChangeHost.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature1814ChangeHost, 1814);

}  // namespace devio
