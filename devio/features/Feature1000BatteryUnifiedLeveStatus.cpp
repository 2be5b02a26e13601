/*
 * Applies the feature registration macro to the 0x1000 catalogue class; nothing else.
 */
#include "devio/features/Feature1000BatteryUnifiedLeveStatus.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature1000BatteryUnifiedLeveStatus, 1000);

}  // namespace devio
