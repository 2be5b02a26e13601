#pragma once
/// \file
/// 0x1806: device properties set at manufacture. Its operations are plain requests known by function number.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature1806ConfigurableDeviceProperties, 0x1806,
    Fn(0), Fn(1), Fn(2), Fn(3));

}  // namespace devio
