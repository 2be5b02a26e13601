#pragma once
// The 0x1806 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature1806ConfigurableDeviceProperties.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature1806ConfigurableDeviceProperties, IFeature1806ConfigurableDeviceProperties);

}  // namespace devio
