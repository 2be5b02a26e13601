#pragma once
/// \file
/// 0x1805: the out-of-box state.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature1805OOBState, 0x1805,
    Plain(SetOobState, 0));

}  // namespace devio
