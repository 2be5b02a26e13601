#pragma once
// The 0x8111 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature8111LatencyMonitoring.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature8111LatencyMonitoring, IFeature8111LatencyMonitoring, IFeature8111LatencyMonitoring::Report);

}  // namespace devio
