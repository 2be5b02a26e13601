#pragma once
/// \file
/// 0x8123: force feedback effects.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature8123ForceFeedback, 0x8123,
    Event(ForceNotification, onExpiredForces), Fn(0), Fn(1), Local(3), Local(4), Local(5), Local(6), Fn(3),
    Fn(4), Fn(5), Fn(6), Fn(7), Fn(8));

}  // namespace devio
