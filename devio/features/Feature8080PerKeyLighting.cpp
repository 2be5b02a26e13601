/*
 * Registers Feature8080PerKeyLighting with the feature registration macro under 8080.
 */
#include "devio/features/Feature8080PerKeyLighting.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature8080PerKeyLighting, 8080);

}  // namespace devio
