#pragma once
/// \file
/// 0x8111: report latency measurements. Its operations are plain requests known by function number.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature8111LatencyMonitoring, 0x8111,
    Event(Report, onLatencyEvent), Fn(0), Fn(1));

}  // namespace devio
