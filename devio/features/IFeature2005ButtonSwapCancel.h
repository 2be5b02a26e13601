#pragma once
/// \file
/// 0x2005: whether the device swaps its primary and secondary buttons. The
/// setter (fn 1) is kept while the device is away and written at the next
/// connection.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature2005ButtonSwapCancel, 0x2005,
    Setting(bool), Flag(GetSwapMode, 0), Pending(SetSwapMode));

}  // namespace devio
