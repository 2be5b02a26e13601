#pragma once
// The 0x2230 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature2230AngleSnapping.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature2230AngleSnapping, IFeature2230AngleSnapping);

}  // namespace devio
