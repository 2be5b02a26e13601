#pragma once
// Every feature class of the library. Including this links each feature's
// unit, and so its registration, into a statically linked program; add a
// feature's header here when its class is added.

#include "devio/features/Feature0000Root.h"
#include "devio/features/Feature0001FeatureSet.h"
#include "devio/features/Feature0003FirmwareInfo.h"
#include "devio/features/Feature0005DeviceNameType.h"
#include "devio/features/Feature0020ConfigChange.h"
#include "devio/features/Feature00c0DFUControl.h"
#include "devio/features/Feature00c1DFUControl.h"
#include "devio/features/Feature00c2DFUControl.h"
#include "devio/features/Feature00d0DFU.h"
#include "devio/features/Feature1802DeviceReset.h"
#include "devio/features/Feature1D4BWirelessStatus.h"
#include "devio/features/Feature8070ColorLEDEffects.h"
#include "devio/features/Feature8100OnboardProfiles.h"
