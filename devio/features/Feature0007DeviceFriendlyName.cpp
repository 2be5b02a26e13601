#include "devio/features/Feature0007DeviceFriendlyName.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature0007DeviceFriendlyName, 0007);

}  // namespace devio
