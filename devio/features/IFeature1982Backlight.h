#pragma once
/// \file
/// 0x1982: backlight settings. Its operations are plain requests known by function number.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature1982Backlight, 0x1982,
    Event(Report, onBacklightInfoEvent), Fn(0), Fn(1), Fn(2));

}  // namespace devio
