/*
 * Enters Feature1F20ADCMeasurement in the feature registry under number 1F20.
 */
#include "devio/features/Feature1F20ADCMeasurement.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature1F20ADCMeasurement, 1F20);

}  // namespace devio
