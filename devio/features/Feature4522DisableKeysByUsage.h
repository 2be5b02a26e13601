#pragma once
// The 0x4522 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature4522DisableKeysByUsage.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature4522DisableKeysByUsage, IFeature4522DisableKeysByUsage);

}  // namespace devio
