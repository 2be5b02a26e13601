/*
 * Enters Feature2230AngleSnapping in the feature registry under number 2230.
 */
#include "devio/features/Feature2230AngleSnapping.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature2230AngleSnapping, 2230);

}  // namespace devio
