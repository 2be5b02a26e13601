#pragma once
// The 0x1E00 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature1E00EnableHiddenFeatures.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature1E00EnableHiddenFeatures, IFeature1E00EnableHiddenFeatures);

}  // namespace devio
