#pragma once
/// \file
/// 0x1983: keyboard backlight settings. Its operations are plain requests known by function number.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature1983KeyboardBacklight, 0x1983,
    Event(Report, onBacklightEventChange), Fn(0), Fn(1), Fn(2), Fn(3));

}  // namespace devio
