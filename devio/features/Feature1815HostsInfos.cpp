/*
 * Applies the feature registration macro to the 0x1815 catalogue class; nothing else.
 */
#include "devio/features/Feature1815HostsInfos.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature1815HostsInfos, 1815);

}  // namespace devio
