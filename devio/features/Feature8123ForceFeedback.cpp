/*
 * Registers Feature8123ForceFeedback with the feature registration macro under 8123.
 */
#include "devio/features/Feature8123ForceFeedback.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature8123ForceFeedback, 8123);

}  // namespace devio
