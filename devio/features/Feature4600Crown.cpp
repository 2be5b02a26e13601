/*
 * Enters Feature4600Crown in the feature registry under number 4600.
 */
#include "devio/features/Feature4600Crown.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature4600Crown, 4600);

}  // namespace devio
