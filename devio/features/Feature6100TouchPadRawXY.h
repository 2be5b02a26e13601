#pragma once
// The 0x6100 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature6100TouchPadRawXY.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature6100TouchPadRawXY, IFeature6100TouchPadRawXY, IFeature6100TouchPadRawXY::Report);

}  // namespace devio
