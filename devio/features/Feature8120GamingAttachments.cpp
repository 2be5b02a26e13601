/*
 * Registers Feature8120GamingAttachments with the feature registration macro under 8120.
 */
#include "devio/features/Feature8120GamingAttachments.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature8120GamingAttachments, 8120);

}  // namespace devio
