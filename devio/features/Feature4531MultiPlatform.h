#pragma once
// The 0x4531 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature4531MultiPlatform.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature4531MultiPlatform, IFeature4531MultiPlatform, IFeature4531MultiPlatform::Report);

}  // namespace devio
