#pragma once
// The 0x4540 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature4540KBLayout.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature4540KBLayout, IFeature4540KBLayout);

}  // namespace devio
