#pragma once
/// \file
/// 0x1C00: remapped actions the device keeps. Its operations are plain requests known by function number.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature1C00PersistentRemappableAction, 0x1C00,
    Fn(0), Fn(1), Fn(2), Fn(3), Fn(4), Fn(5), Fn(6));

}  // namespace devio
