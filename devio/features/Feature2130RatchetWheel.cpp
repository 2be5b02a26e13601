#include "devio/features/Feature2130RatchetWheel.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature2130RatchetWheel, 2130);

}  // namespace devio
