/*
 * Enters the pending-change button swap cancel class in the registry under 2005.
 */
#include "devio/features/Feature2005ButtonSwapCancel.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature2005ButtonSwapCancel, 2005);

}  // namespace devio
