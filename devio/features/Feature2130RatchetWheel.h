#pragma once
// The 0x2130 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature2130RatchetWheel.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature2130RatchetWheel, IFeature2130RatchetWheel, IFeature2130RatchetWheel::Report);

}  // namespace devio
