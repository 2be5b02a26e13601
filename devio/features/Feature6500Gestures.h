#pragma once
// The 0x6500 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature6500Gestures.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature6500Gestures, IFeature6500Gestures, IFeature6500Gestures::Report);

}  // namespace devio
