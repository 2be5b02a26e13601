#pragma once
// The 0x0007 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature0007DeviceFriendlyName.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature0007DeviceFriendlyName, IFeature0007DeviceFriendlyName);

}  // namespace devio
