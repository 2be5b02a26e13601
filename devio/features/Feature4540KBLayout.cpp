/*
 * Enters Feature4540KBLayout in the feature registry under number 4540.
 */
#include "devio/features/Feature4540KBLayout.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature4540KBLayout, 4540);

}  // namespace devio
