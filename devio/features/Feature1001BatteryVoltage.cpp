/*
 * Applies the feature registration macro to the 0x1001 catalogue class; nothing else.
 */
#include "devio/features/Feature1001BatteryVoltage.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature1001BatteryVoltage, 1001);

}  // namespace devio
