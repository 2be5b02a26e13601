#pragma once
/// \file
/// 0x1E00: whether hidden features are enabled.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature1E00EnableHiddenFeatures, 0x1E00,
    Get(GetEnableHiddenFeatures, 0), Set(SetEnableHiddenFeatures, 1));

}  // namespace devio
