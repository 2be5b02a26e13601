#pragma once
/// \file
/// 0x40A2: function key inversion. The setter (fn 1) is kept while the device
/// is away and written at the next connection.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature40A2FnInversion, 0x40A2,
    Setting(bool), Fn(0), Pending(SetGlobalFnInversion));

}  // namespace devio
