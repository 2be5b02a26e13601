/*
 * Registers Feature8030MR with the feature registration macro under 8030.
 */
#include "devio/features/Feature8030MR.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature8030MR, 8030);

}  // namespace devio
