#pragma once
// The 0x1F20 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature1F20ADCMeasurement.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature1F20ADCMeasurement, IFeature1F20ADCMeasurement, IFeature1F20ADCMeasurement::Report);

}  // namespace devio
