#pragma once
// 0x0007: the name the user gave the device, and its default.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature0007DeviceFriendlyName, 0x0007,
    Get(GetFriendlyNameLen, 0), Plain(GetFriendlyNameChunk, 1), Plain(GetDefaultFriendlyNameChunk, 2),
    Plain(SetFriendlyNameChunk, 3), Plain(ResetFriendlyName, 4));

}  // namespace devio
