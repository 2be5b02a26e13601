#pragma once
/// \file
/// 0x2240: tuning the sensor to the surface. Its operations are plain requests known by function number.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature2240SurfaceTuning, 0x2240,
    Event(Report, onShutterCalibrationDone, onSqualCalibrationDone), Fn(0), Fn(1), Fn(2), Fn(3), Fn(4), Fn(5),
    Fn(6));

}  // namespace devio
