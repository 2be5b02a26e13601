#pragma once
/// \file
/// 0x6010: touch gestures. Its operations are plain requests known by function number.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature6010Gestures, 0x6010,
    Event(Report, onReport), Fn(0), Fn(1));

}  // namespace devio
