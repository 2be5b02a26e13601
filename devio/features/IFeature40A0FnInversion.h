#pragma once
/// \file
/// 0x40A0: function key inversion. Its operations are plain requests known by function number.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature40A0FnInversion, 0x40A0,
    Fn(0), Fn(1));

}  // namespace devio
