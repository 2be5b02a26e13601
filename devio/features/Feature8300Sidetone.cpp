/*
 * Registers Feature8300Sidetone with the feature registration macro under 8300.
 */
#include "devio/features/Feature8300Sidetone.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature8300Sidetone, 8300);

}  // namespace devio
