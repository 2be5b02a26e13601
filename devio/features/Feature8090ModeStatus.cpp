/*
 * Registers Feature8090ModeStatus with the feature registration macro under 8090.
 */
#include "devio/features/Feature8090ModeStatus.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature8090ModeStatus, 8090);

}  // namespace devio
