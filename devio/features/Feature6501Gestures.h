#pragma once
// The 0x6501 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature6501Gestures.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature6501Gestures, IFeature6501Gestures, IFeature6501Gestures::GestureReport);

}  // namespace devio
