#pragma once
/// \file
/// 0x1F1F: properties kept with the firmware, counted by GetCount; the rest
/// are plain requests known by function number.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature1F1FFirmwareProperties, 0x1F1F,
    Event(Notification, onPropertyChanged), Event(Report, onReport), Get(GetCount, 0), Fn(1), Fn(2), Fn(3),
    Fn(4), Fn(5), Fn(6), Local(8), Local(9), Local(10));

}  // namespace devio
