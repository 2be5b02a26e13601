#pragma once
/// \file
/// 0x1A00: presenter controls. Its operations are plain requests known by function number.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature1A00PresenterControl, 0x1A00,
    Fn(0), Fn(1), Fn(2), Fn(3));

}  // namespace devio
