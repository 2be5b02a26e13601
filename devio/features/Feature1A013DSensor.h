/*
 * Declares the 0x1A01 catalogue class through the catalogue macro, with three report interfaces:
 * two notifications and raw XYZ.
 */
#pragma once
// The 0x1A01 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature1A013DSensor.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature1A013DSensor, IFeature1A013DSensor, IFeature1A013DSensor::Notif1Report, IFeature1A013DSensor::Notif2Report, IFeature1A013DSensor::RawXYZReport);

}  // namespace devio
