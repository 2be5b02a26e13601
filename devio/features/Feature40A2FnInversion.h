#pragma once
// The 0x40A2 function key inversion feature: a pending-change member.

#include "devio/features/IFeature40A2FnInversion.h"
#include "devio/features/PendingSettingFeature.h"

namespace devio {

DEVIO_PENDING_SETTING_CLASS(Feature40A2FnInversion, IFeature40A2FnInversion, SetGlobalFnInversion, 1, "Feature 0x40A2 caching pending change");

}  // namespace devio
