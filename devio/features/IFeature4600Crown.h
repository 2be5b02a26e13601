#pragma once
/// \file
/// 0x4600: the crown control.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature4600Crown, 0x4600,
    Event(CrownEvent, onCrownEvent, onModeChanged), Fn(0), Fn(1), Set(SetMode, 2));

}  // namespace devio
