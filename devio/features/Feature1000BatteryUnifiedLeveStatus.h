#pragma once
// The 0x1000 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature1000BatteryUnifiedLeveStatus.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature1000BatteryUnifiedLeveStatus, IFeature1000BatteryUnifiedLeveStatus, IFeature1000BatteryUnifiedLeveStatus::Report);

}  // namespace devio
