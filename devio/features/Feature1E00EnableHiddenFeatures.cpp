/*
 * Enters Feature1E00EnableHiddenFeatures in the feature registry under number 1e00.
 */
#include "devio/features/Feature1E00EnableHiddenFeatures.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature1E00EnableHiddenFeatures, 1e00);

}  // namespace devio
