#pragma once
/// \file
/// 0x1A01: a three-axis sensor. Its operations are plain requests known by function number.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature1A013DSensor, 0x1A01,
    Event(Notif1Report, onNotif1), Event(Notif2Report, onNotif2), Event(RawXYZReport, onRawXYZReport), Fn(0),
    Fn(1), Fn(2), Fn(3), Fn(4));

}  // namespace devio
