#pragma once
// The 0x8010 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature8010Gkey.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature8010Gkey, IFeature8010Gkey, IFeature8010Gkey::Report);

}  // namespace devio
