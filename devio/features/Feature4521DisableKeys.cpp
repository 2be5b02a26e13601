/*
 * Enters the pending-change disable keys class in the registry under 4521.
 */
#include "devio/features/Feature4521DisableKeys.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature4521DisableKeys, 4521);

}  // namespace devio
