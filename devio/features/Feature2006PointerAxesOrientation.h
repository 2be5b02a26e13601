#pragma once
// The 0x2006 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature2006PointerAxesOrientation.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature2006PointerAxesOrientation, IFeature2006PointerAxesOrientation);

}  // namespace devio
