#pragma once
// The 0x6012 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature6012Gestures.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature6012Gestures, IFeature6012Gestures, IFeature6012Gestures::Report);

}  // namespace devio
