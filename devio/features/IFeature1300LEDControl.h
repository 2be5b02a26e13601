#pragma once
/// \file
/// 0x1300: software control of the device's LEDs.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature1300LEDControl, 0x1300,
    Get(GetLEDCount, 0), Plain(GetLEDInfo, 1), Get(HasSWControl, 2), Set(SetSWControl, 3),
    Plain(GetLEDState, 4), Plain(GetLEDStateAdditionalInfo, 4), Plain(SetLEDState, 5), Plain(GetNvConfig, 6),
    Plain(SetNvConfig, 7));

}  // namespace devio
