#pragma once
/// \file
/// 0x2205: pointer motion scaling.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature2205PointerMotionScaling, 0x2205,
    Plain(GetPointerScalingValue, 0), Plain(SetPointerScalingValue, 1));

}  // namespace devio
