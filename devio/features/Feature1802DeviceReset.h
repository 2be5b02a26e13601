/*
 * Declares feature 0x1802 as a plain Feature with a single command and no report producer, unlike
 * the DFU features.
 */
#pragma once
// The device reset feature.

#include <memory>

#include "devio/features/IFeature1802DeviceReset.h"
#include "devio/protocol/Feature.h"

namespace devio {

class Feature1802DeviceReset : public Feature, public IFeature1802DeviceReset {
public:
    Feature1802DeviceReset(Byte index, std::weak_ptr<IDevice> device);

    bool forceDeviceReset() override;
};

}  // namespace devio
