#pragma once
// The 0x8120 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature8120GamingAttachments.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature8120GamingAttachments, IFeature8120GamingAttachments, IFeature8120GamingAttachments::Report);

}  // namespace devio
