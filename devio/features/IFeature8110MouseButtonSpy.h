#pragma once
/// \file
/// 0x8110: mouse buttons reported to software. Its operations are plain requests known by function number.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature8110MouseButtonSpy, 0x8110,
    Event(Report, onButtonReport), Fn(0), Fn(1), Fn(2), Fn(3), Fn(4));

}  // namespace devio
