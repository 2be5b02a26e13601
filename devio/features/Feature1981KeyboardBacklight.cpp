/*
 * Applies the feature registration macro to the 0x1981 catalogue class; nothing else.
 */
#include "devio/features/Feature1981KeyboardBacklight.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature1981KeyboardBacklight, 1981);

}  // namespace devio
