#pragma once
// The 0x1981 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature1981KeyboardBacklight.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature1981KeyboardBacklight, IFeature1981KeyboardBacklight, IFeature1981KeyboardBacklight::Report);

}  // namespace devio
