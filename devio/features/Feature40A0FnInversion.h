#pragma once
// The 0x40A0 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature40A0FnInversion.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature40A0FnInversion, IFeature40A0FnInversion);

}  // namespace devio
