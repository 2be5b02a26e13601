#pragma once
// The disable keys feature: a pending-change member.

#include "devio/features/IFeature4521DisableKeys.h"
#include "devio/features/PendingSettingFeature.h"

namespace devio {

DEVIO_PENDING_SETTING_CLASS(Feature4521DisableKeys, IFeature4521DisableKeys, SetDisabledKeys, 2, "Feature 0x4521 caching pending change");

}  // namespace devio
