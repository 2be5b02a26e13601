#pragma once
// The 0x8080 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature8080PerKeyLighting.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature8080PerKeyLighting, IFeature8080PerKeyLighting);

}  // namespace devio
