#pragma once
/// \file
/// 0x1981: how long the keyboard backlight stays on.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature1981KeyboardBacklight, 0x1981,
    Event(Report, onBacklightChangeEvent), Get(GetBacklightDuration, 0), Set(SetBacklightDuration, 1));

}  // namespace devio
