#pragma once
/// \file
/// 0x1800: a test request whose answer comes as a notification. Its operations are plain requests known by function number.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE(IFeature1800GenericTest, 0x1800,
    Event(GenericResponse, onTestResponse), Fn(0));

}  // namespace devio
