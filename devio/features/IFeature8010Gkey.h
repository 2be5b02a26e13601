#pragma once
/// \file
/// 0x8010: G keys.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature8010Gkey, 0x8010,
    Event(Report, onButtonReport), Get(GetCount, 0), Fn(1), Fn(2));

}  // namespace devio
