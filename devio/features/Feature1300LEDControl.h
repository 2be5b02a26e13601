#pragma once
// The 0x1300 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature1300LEDControl.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature1300LEDControl, IFeature1300LEDControl);

}  // namespace devio
