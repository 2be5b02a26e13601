#pragma once
// The 0x2110 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature2110SmartShift.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature2110SmartShift, IFeature2110SmartShift);

}  // namespace devio
