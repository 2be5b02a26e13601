#pragma once
// The 0x8110 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature8110MouseButtonSpy.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature8110MouseButtonSpy, IFeature8110MouseButtonSpy, IFeature8110MouseButtonSpy::Report);

}  // namespace devio
