#pragma once
/// \file
/// 0x0021: an identifier the device can be asked to regenerate.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature0021CryptoIdentifier, 0x0021,
    Event(RegenDetect, onRegenerateIdentifier), Plain(GetIdentifier, 0), Plain(RegenerateIdentifier, 2));

}  // namespace devio
