#pragma once
// The 0x8030 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature8030MR.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature8030MR, IFeature8030MR, IFeature8030MR::Report);

}  // namespace devio
