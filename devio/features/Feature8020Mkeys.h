#pragma once
// The 0x8020 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature8020Mkeys.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature8020Mkeys, IFeature8020Mkeys, IFeature8020Mkeys::Report);

}  // namespace devio
