#pragma once
// The 0x8123 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature8123ForceFeedback.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature8123ForceFeedback, IFeature8123ForceFeedback, IFeature8123ForceFeedback::ForceNotification);

}  // namespace devio
