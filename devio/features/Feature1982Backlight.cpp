/*
 * Applies the feature registration macro to the 0x1982 catalogue class; nothing else.
 */
#include "devio/features/Feature1982Backlight.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature1982Backlight, 1982);

}  // namespace devio
