#pragma once
/// \file
/// 0x4521: keys the user chose to disable, one bit per key. The setter (fn 2)
/// is kept while the device is away and written at the next connection.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature4521DisableKeys, 0x4521,
    Setting(int), Fn(0), Fn(1), Pending(SetDisabledKeys));

}  // namespace devio
