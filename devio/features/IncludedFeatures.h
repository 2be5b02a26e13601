#pragma once
// Every feature class of the library. Including this links each feature's
// unit, and so its registration, into a statically linked program; add a
// feature's header here when its class is added.

#include "devio/features/Feature0000Root.h"
#include "devio/features/Feature0001FeatureSet.h"
