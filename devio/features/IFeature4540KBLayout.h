#pragma once
/// \file
/// 0x4540: the keyboard layout.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature4540KBLayout, 0x4540,
    Get(GetKeyboardLayout, 0));

}  // namespace devio
