#pragma once
// The first 0x1F1F feature class. The registry makes its sibling,
// Feature1F1FFirmwareProperty, which serves both interfaces.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature1F1FFirmwareProperties.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature1F1FFirmwareProperties, IFeature1F1FFirmwareProperties,
                      IFeature1F1FFirmwareProperties::Notification, IFeature1F1FFirmwareProperties::Report);

}  // namespace devio
