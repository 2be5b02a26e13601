#pragma once
// The device reset feature.

#include <memory>

#include "devio/features/IFeature1802DeviceReset.h"
#include "devio/protocol/Feature.h"
#include "devio/protocol/FeatureForceInclusion.h"

namespace devio {

class Feature1802DeviceReset : public Feature, public IFeature1802DeviceReset {
public:
    Feature1802DeviceReset(Byte index, std::weak_ptr<IDevice> device);

    bool forceDeviceReset() override;
};

class IFeatureForceInclusion1802 : FeatureForceInclusion {
public:
    IFeatureForceInclusion1802();
};

// Links the device reset unit, and its registration, into every program using this header.
static IFeatureForceInclusion1802 s_featureForceInclusion1802;

}  // namespace devio
