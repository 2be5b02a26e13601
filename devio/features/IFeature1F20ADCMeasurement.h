#pragma once
/// \file
/// 0x1F20: analogue measurements. Its operations are plain requests known by function number.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature1F20ADCMeasurement, 0x1F20,
    Event(Report, onStatusChange), Fn(0), Fn(1), Fn(2), Fn(3), Fn(4));

}  // namespace devio
