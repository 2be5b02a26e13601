/*
 * Applies the feature registration macro to the 0x1A00 catalogue class; nothing else.
 */
#include "devio/features/Feature1A00PresenterControl.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature1A00PresenterControl, 1A00);

}  // namespace devio
