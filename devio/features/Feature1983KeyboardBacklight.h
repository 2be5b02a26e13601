#pragma once
// The 0x1983 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature1983KeyboardBacklight.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature1983KeyboardBacklight, IFeature1983KeyboardBacklight, IFeature1983KeyboardBacklight::Report);

}  // namespace devio
