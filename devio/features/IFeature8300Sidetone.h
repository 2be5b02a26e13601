#pragma once
/// \file
/// 0x8300: the headset's sidetone level.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature8300Sidetone, 0x8300,
    Get(getSidetoneLevel, 0), Fn(1));

}  // namespace devio
