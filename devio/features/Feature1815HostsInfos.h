#pragma once
// The 0x1815 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature1815HostsInfos.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature1815HostsInfos, IFeature1815HostsInfos);

}  // namespace devio
