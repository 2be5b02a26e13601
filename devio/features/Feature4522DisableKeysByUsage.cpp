/*
 * Enters Feature4522DisableKeysByUsage in the feature registry under number 4522.
 */
#include "devio/features/Feature4522DisableKeysByUsage.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature4522DisableKeysByUsage, 4522);

}  // namespace devio
