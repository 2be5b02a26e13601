#pragma once
// 0x6501: touch gestures described by the device.

#include "devio/features/IFeatureCatalogue.h"

namespace devio {

DEVIO_CATALOGUE_INTERFACE_DESTRUCTOR_LAST(IFeature6501Gestures, 0x6501,
    Event(GestureReport, OnGesture, OnGestureDiverted, OnGestureDxDy, OnGestureEnabled, OnGestureFingerProgress, OnGestureFingerStart, OnGestureTriggerXY, OnGestureUnknown, OnParamChange),
    Word(GetRawDescriptor, 0), Plain(GetGestureInfo, 0), Plain(IsEnabled, 1), Plain(Enable, 2),
    Plain(IsDiverted, 3), Plain(Divert, 4), Plain(GetSpec, 5), Plain(ParamDefault, 6), Plain(GetParam, 7),
    Plain(SetParam, 8));

}  // namespace devio
