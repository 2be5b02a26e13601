/*
 * Applies the feature registration macro to the 0x1300 catalogue class; nothing else.
 */
#include "devio/features/Feature1300LEDControl.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature1300LEDControl, 1300);

}  // namespace devio
