#pragma once
// The 0x1001 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature1001BatteryVoltage.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature1001BatteryVoltage, IFeature1001BatteryVoltage, IFeature1001BatteryVoltage::Report);

}  // namespace devio
