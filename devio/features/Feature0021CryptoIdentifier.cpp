/*
 * Only registers the feature class, whose members come from the catalogue class macro.
 */
#include "devio/features/Feature0021CryptoIdentifier.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

DEVIO_REGISTER_FEATURE(Feature0021CryptoIdentifier, 0021);

}  // namespace devio
