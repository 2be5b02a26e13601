#pragma once
/// \file
/// 0x1001: battery voltage. Its operations are plain requests known by function number.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature1001BatteryVoltage, 0x1001,
    Event(Report, OnBatteryInfoChange), Fn(0), Fn(1));

}  // namespace devio
