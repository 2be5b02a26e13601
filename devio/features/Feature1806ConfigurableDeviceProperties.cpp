/*
 * Applies the feature registration macro to the 0x1806 catalogue class; nothing else.
 */
#include "devio/features/Feature1806ConfigurableDeviceProperties.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature1806ConfigurableDeviceProperties, 1806);

}  // namespace devio
