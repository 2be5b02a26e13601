#pragma once
// The 0x8310 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature8310Equalizer.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature8310Equalizer, IFeature8310Equalizer);

}  // namespace devio
