/*
 * Registers Feature8020Mkeys with the feature registration macro under 8020.
 */
#include "devio/features/Feature8020Mkeys.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature8020Mkeys, 8020);

}  // namespace devio
