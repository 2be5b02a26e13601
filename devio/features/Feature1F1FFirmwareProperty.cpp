/*
 * Enters Feature1F1FFirmwareProperty as the single 1F1F registry entry, which serves both 1F1F
 * interfaces.
 */
#include "devio/features/Feature1F1FFirmwareProperty.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature1F1FFirmwareProperty, 1F1F);

}  // namespace devio
