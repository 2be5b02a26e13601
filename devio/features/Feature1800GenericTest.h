#pragma once
// The 0x1800 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature1800GenericTest.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature1800GenericTest, IFeature1800GenericTest, IFeature1800GenericTest::GenericResponse);

}  // namespace devio
