#pragma once
/// \file
/// 0x1815: what a multi-host device knows of its hosts.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature1815HostsInfos, 0x1815,
    Plain(GetFeatureInfos, 0), Plain(GetHostInfos, 1), Fn(2), Plain(GetHostFriendlyName, 2), Fn(3), Fn(4),
    Fn(5), Fn(6), Plain(GetHostOSVersion, 7), Fn(8));

}  // namespace devio
