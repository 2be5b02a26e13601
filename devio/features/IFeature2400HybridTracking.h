#pragma once
/// \file
/// 0x2400: the hybrid tracking engine.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature2400HybridTracking, 0x2400,
    Event(Report, onHybridRawData, onHybridStateChange), Get(IsHybridEngineEnabled, 0),
    Set(EnableHybridEngine, 1), Get(GetHybridReportingMode, 2), Set(SetHybridReportingMode, 3));

}  // namespace devio
