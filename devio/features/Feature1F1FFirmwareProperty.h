#pragma once
// The 0x1F1F feature class the registry makes.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature1F1FFirmwareProperty.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature1F1FFirmwareProperty, IFeature1F1FFirmwareProperty,
                      IFeature1F1FFirmwareProperties::Notification, IFeature1F1FFirmwareProperties::Report);

}  // namespace devio
