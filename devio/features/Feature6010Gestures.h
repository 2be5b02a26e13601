#pragma once
// The 0x6010 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature6010Gestures.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature6010Gestures, IFeature6010Gestures, IFeature6010Gestures::Report);

}  // namespace devio
