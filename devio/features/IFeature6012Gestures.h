#pragma once
/// \file
/// 0x6012: touch gestures. Its operations are plain requests known by function number.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature6012Gestures, 0x6012,
    Event(Report, onReport), Fn(0), Fn(1));

}  // namespace devio
