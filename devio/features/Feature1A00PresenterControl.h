#pragma once
// The 0x1A00 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature1A00PresenterControl.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature1A00PresenterControl, IFeature1A00PresenterControl);

}  // namespace devio
