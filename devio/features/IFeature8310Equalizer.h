#pragma once
/// \file
/// 0x8310: the headset's equalizer.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature8310Equalizer, 0x8310,
    Plain(getEQInfo, 0), Fn(1), Fn(2), Fn(3), Fn(4), Fn(5));

}  // namespace devio
