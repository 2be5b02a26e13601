/*
 * Enters Feature1C00PersistentRemappableAction in the feature registry under number 1C00.
 */
#include "devio/features/Feature1C00PersistentRemappableAction.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature1C00PersistentRemappableAction, 1C00);

}  // namespace devio
