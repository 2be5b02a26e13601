#pragma once
/// \file
/// 0x6501: touch gestures described by the device. The descriptor is read
/// with fn 0, one 16-bit field at a time. The named operations use fn 1 to
/// fn 8; the seven after them have no names of their own and are taken as
/// plain requests on the functions that remain, fn 9 to fn 15, in order.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE_DESTRUCTOR_LAST(IFeature6501Gestures, 0x6501,
    Event(GestureReport, OnGesture, OnGestureDiverted, OnGestureDxDy, OnGestureEnabled, OnGestureFingerProgress,
          OnGestureFingerStart, OnGestureTriggerXY, OnGestureUnknown, OnParamChange),
    Word(GetRawDescriptor, 0), Plain(GetGestureInfo, 0), Plain(IsEnabled, 1), Plain(Enable, 2),
    Plain(IsDiverted, 3), Plain(Divert, 4), Plain(GetSpec, 5), Plain(ParamDefault, 6), Plain(GetParam, 7),
    Plain(SetParam, 8), Fn(9), Fn(10), Fn(11), Fn(12), Fn(13), Fn(14), Fn(15));

}  // namespace devio
