#pragma once
/// \file
/// 0x2230: angle snapping.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature2230AngleSnapping, 0x2230,
    Get(GetAngleSnapping, 0), Fn(1));

}  // namespace devio
