/*
 * Enters the pending-change function key inversion class in the registry under 40A2.
 */
#include "devio/features/Feature40A2FnInversion.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature40A2FnInversion, 40A2);

}  // namespace devio
