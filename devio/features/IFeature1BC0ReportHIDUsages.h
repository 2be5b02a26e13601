#pragma once
/// \file
/// 0x1BC0: HID usages reported through the feature.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature1BC0ReportHIDUsages, 0x1BC0,
    Event(Report, OnUsageEvent), Local(1), Fn(1), Fn(2));

}  // namespace devio
