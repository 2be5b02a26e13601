#pragma once
/// \file
/// 0x4530: the platform a keyboard is set for.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature4530DualPlatform, 0x4530,
    Event(Report, onPlatformChangeEvent), Get(GetPlatform, 0), Set(SetPlatform, 1));

}  // namespace devio
