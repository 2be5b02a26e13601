#pragma once
/// \file
/// 0x2110: automatic wheel mode switching. Its operations are plain requests known by function number.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature2110SmartShift, 0x2110,
    Fn(0), Fn(1));

}  // namespace devio
