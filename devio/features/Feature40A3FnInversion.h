#pragma once
// The 0x40A3 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature40A3FnInversion.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature40A3FnInversion, IFeature40A3FnInversion, IFeature40A3FnInversion::Report);

}  // namespace devio
