#pragma once
/// \file
/// 0x1000: battery level and charging status.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature1000BatteryUnifiedLeveStatus, 0x1000,
    Event(Report, onBatteryLevelStatus), Plain(GetBatteryLevelStatus, 0), Plain(GetBatteryCapability, 1));

// The interface keeps the class's short spelling; code that names the event
// kind IFeature1000BatteryUnifiedLevelStatus::Report reaches the same one.
using IFeature1000BatteryUnifiedLevelStatus = IFeature1000BatteryUnifiedLeveStatus;

}  // namespace devio
