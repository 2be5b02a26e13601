/*
 * Enters Feature40A0FnInversion in the feature registry under number 40A0.
 */
#include "devio/features/Feature40A0FnInversion.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature40A0FnInversion, 40A0);

}  // namespace devio
