/*
 * Declares the 0x6500 gesture interface through the catalogue macro: one report event with five
 * gesture callbacks, and requests on functions 0 to 4.
 */
#pragma once
/// \file
/// 0x6500: touch gestures by identifier.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE_DESTRUCTOR_LAST(IFeature6500Gestures, 0x6500,
    Event(Report, OnGestureRotateEvent, OnGestureScrollEvent, OnGestureSwipeEvent, OnGestureTapEvent, OnGestureZoomEvent),
    Get(GetGestureCount, 0), Plain(GetGestureIDInfo, 1), Plain(IsEnabled, 2), Plain(Enable, 3), Fn(4),
    Local(5), Local(6), Pass(HandleReport));

}  // namespace devio
