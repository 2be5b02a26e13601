#pragma once
// The 0x1BC0 feature class.

#include "devio/features/CatalogueFeature.h"
#include "devio/features/IFeature1BC0ReportHIDUsages.h"

namespace devio {

DEVIO_CATALOGUE_CLASS(Feature1BC0ReportHIDUsages, IFeature1BC0ReportHIDUsages, IFeature1BC0ReportHIDUsages::Report);

}  // namespace devio
