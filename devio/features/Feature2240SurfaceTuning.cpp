/*
 * Enters Feature2240SurfaceTuning in the feature registry under number 2240.
 */
#include "devio/features/Feature2240SurfaceTuning.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature2240SurfaceTuning, 2240);

}  // namespace devio
