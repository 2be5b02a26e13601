#pragma once
// The 0x2205 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature2205PointerMotionScaling.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature2205PointerMotionScaling, IFeature2205PointerMotionScaling);

}  // namespace devio
