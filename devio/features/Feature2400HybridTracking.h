#pragma once
// The 0x2400 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature2400HybridTracking.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature2400HybridTracking, IFeature2400HybridTracking, IFeature2400HybridTracking::Report);

}  // namespace devio
