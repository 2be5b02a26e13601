/*
 * Applies the feature registration macro to the 0x1983 catalogue class; nothing else.
 */
#include "devio/features/Feature1983KeyboardBacklight.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature1983KeyboardBacklight, 1983);

}  // namespace devio
