/*
 * Enters Feature40A3FnInversion in the feature registry under number 40A3.
 */
#include "devio/features/Feature40A3FnInversion.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature40A3FnInversion, 40A3);

}  // namespace devio
