#pragma once
/// \file
/// 0x8090: the device's mode switch. Its operations are plain requests known by function number.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature8090ModeStatus, 0x8090,
    Event(Report, onStatusReport), Fn(0));

}  // namespace devio
