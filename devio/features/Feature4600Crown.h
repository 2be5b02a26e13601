#pragma once
// The 0x4600 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature4600Crown.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature4600Crown, IFeature4600Crown, IFeature4600Crown::CrownEvent);

}  // namespace devio
