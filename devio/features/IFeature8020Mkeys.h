#pragma once
/// \file
/// 0x8020: M keys.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature8020Mkeys, 0x8020,
    Event(Report, onButtonReport), Get(GetCount, 0), Fn(1));

}  // namespace devio
