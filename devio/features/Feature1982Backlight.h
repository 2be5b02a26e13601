#pragma once
// The 0x1982 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature1982Backlight.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature1982Backlight, IFeature1982Backlight, IFeature1982Backlight::Report);

}  // namespace devio
