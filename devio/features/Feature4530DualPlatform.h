#pragma once
// The 0x4530 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature4530DualPlatform.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature4530DualPlatform, IFeature4530DualPlatform, IFeature4530DualPlatform::Report);

}  // namespace devio
