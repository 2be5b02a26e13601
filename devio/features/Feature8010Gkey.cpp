/*
 * Enters Feature8010Gkey in the feature registry under number 8010.
 */
#include "devio/features/Feature8010Gkey.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature8010Gkey, 8010);

}  // namespace devio
