/*
 * Enters Feature6100TouchPadRawXY in the feature registry under number 6100.
 */
#include "devio/features/Feature6100TouchPadRawXY.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature6100TouchPadRawXY, 6100);

}  // namespace devio
