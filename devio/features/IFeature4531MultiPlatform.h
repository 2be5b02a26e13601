#pragma once
/// \file
/// 0x4531: the platform of each host.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature4531MultiPlatform, 0x4531,
    Event(Report, onPlatformChangeEvent), Plain(GetFeatureInfos, 0), Plain(GetPlatformDescriptor, 1),
    Plain(GetHostPlatform, 2), Plain(setHostPlatform, 3));

}  // namespace devio
