#pragma once
// The 0x0021 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature0021CryptoIdentifier.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature0021CryptoIdentifier, IFeature0021CryptoIdentifier, IFeature0021CryptoIdentifier::RegenDetect);

}  // namespace devio
