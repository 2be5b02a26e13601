/*
 * Registers Feature8310Equalizer with the feature registration macro under 8310.
 */
#include "devio/features/Feature8310Equalizer.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature8310Equalizer, 8310);

}  // namespace devio
