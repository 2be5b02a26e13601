#pragma once
/// \file
/// 0x4522: keys disabled by their HID usage. Its operations are plain requests known by function number.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature4522DisableKeysByUsage, 0x4522,
    Fn(0), Fn(1), Fn(2), Fn(3));

}  // namespace devio
