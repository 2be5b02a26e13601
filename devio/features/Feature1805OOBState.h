#pragma once
// The 0x1805 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature1805OOBState.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature1805OOBState, IFeature1805OOBState);

}  // namespace devio
