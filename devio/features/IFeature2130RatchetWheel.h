#pragma once
/// \file
/// 0x2130: the ratchet wheel.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature2130RatchetWheel, 0x2130,
    Event(Report, onWheelMovement), Get(GetWheelMode, 0), Set(SetWheelMode, 1));

}  // namespace devio
