#pragma once
// 0x1000: battery level and charging status.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature1000BatteryUnifiedLeveStatus, 0x1000,
    Event(Report, onBatteryLevelStatus), Plain(GetBatteryLevelStatus, 0), Plain(GetBatteryCapability, 1));

}  // namespace devio
