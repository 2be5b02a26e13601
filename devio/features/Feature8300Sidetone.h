#pragma once
// The 0x8300 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature8300Sidetone.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature8300Sidetone, IFeature8300Sidetone);

}  // namespace devio
