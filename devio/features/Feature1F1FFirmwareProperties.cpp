#include "devio/features/Feature1F1FFirmwareProperties.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

// One registry entry per number: this class only announces itself.
DEVIO_ANNOUNCE_FEATURE_CLASS(Feature1F1FFirmwareProperties, 1F1F);

}  // namespace devio
