#pragma once
// The 0x1814 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature1814ChangeHost.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature1814ChangeHost, IFeature1814ChangeHost, IFeature1814ChangeHost::CookieChange);

}  // namespace devio
