#pragma once
// The 0x1C00 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature1C00PersistentRemappableAction.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature1C00PersistentRemappableAction, IFeature1C00PersistentRemappableAction);

}  // namespace devio
