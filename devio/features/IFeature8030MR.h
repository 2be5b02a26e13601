#pragma once
/// \file
/// 0x8030: the macro record key. Its operations are plain requests known by function number.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature8030MR, 0x8030,
    Event(Report, onButtonReport), Fn(0));

}  // namespace devio
