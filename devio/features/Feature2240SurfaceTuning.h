#pragma once
// The 0x2240 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature2240SurfaceTuning.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature2240SurfaceTuning, IFeature2240SurfaceTuning, IFeature2240SurfaceTuning::Report);

}  // namespace devio
