#pragma once
// The 0x8090 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature8090ModeStatus.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature8090ModeStatus, IFeature8090ModeStatus, IFeature8090ModeStatus::Report);

}  // namespace devio
