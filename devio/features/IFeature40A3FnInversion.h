#pragma once
/// \file
/// 0x40A3: function key inversion with an Fn lock.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature40A3FnInversion, 0x40A3,
    Event(Report, onFLockChange), Fn(0), Set(SetGlobalFnInversion, 1));

}  // namespace devio
