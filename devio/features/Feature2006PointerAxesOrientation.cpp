/*
 * Enters Feature2006PointerAxesOrientation in the feature registry under number 2006.
 */
#include "devio/features/Feature2006PointerAxesOrientation.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature2006PointerAxesOrientation, 2006);

}  // namespace devio
