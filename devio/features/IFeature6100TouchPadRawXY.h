#pragma once
/// \file
/// 0x6100: raw touch pad coordinates.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature6100TouchPadRawXY, 0x6100,
    Event(Report, onDualXYData, onModeChanged), Fn(0), Fn(1), Local(3));

}  // namespace devio
