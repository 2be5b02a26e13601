#pragma once
// The button swap cancel feature: a pending-change member that watches other programs' changes.

#include "devio/features/IFeature2005ButtonSwapCancel.h"
#include "devio/features/PendingSettingFeature.h"

namespace devio {

DEVIO_PENDING_SETTING_CLASS(Feature2005ButtonSwapCancel, IFeature2005ButtonSwapCancel, SetSwapMode, 1, "Feature 0x2005 caching pending change");

}  // namespace devio
