#pragma once
/// \file
/// 0x8080: per-key lighting. Its operations are plain requests known by function number.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature8080PerKeyLighting, 0x8080,
    Fn(0), Fn(1), Fn(2), FnAlt(2), Fn(3), Fn(4), Fn(5), FnAlt(5));

}  // namespace devio
