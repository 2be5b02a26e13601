#pragma once
/// \file
/// 0x2006: pointer axes orientation. Its operations are plain requests known by function number.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature2006PointerAxesOrientation, 0x2006,
    Fn(0), Fn(1));

}  // namespace devio
