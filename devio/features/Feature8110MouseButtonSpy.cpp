/*
 * Registers Feature8110MouseButtonSpy with the feature registration macro under 8110.
 */
#include "devio/features/Feature8110MouseButtonSpy.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature8110MouseButtonSpy, 8110);

}  // namespace devio
