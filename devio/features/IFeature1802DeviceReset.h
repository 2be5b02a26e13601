#pragma once
/// \file
/// Device reset (0x1802): asks the device to reset itself.

#include "devio/Export.h"

namespace devio {

class DEVIO_API IFeature1802DeviceReset {
public:
    static constexpr int kFeatureId = 0x1802;

    virtual ~IFeature1802DeviceReset() = default;

    // Waits for the device's reply.
    virtual bool forceDeviceReset() = 0;
};

}  // namespace devio
