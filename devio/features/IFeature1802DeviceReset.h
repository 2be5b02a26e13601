#pragma once
// Device reset (0x1802): asks the device to reset itself.

namespace devio {

class IFeature1802DeviceReset {
public:
    static constexpr int kFeatureId = 0x1802;

    virtual ~IFeature1802DeviceReset() = default;

    // Waits for the device's reply.
    virtual bool forceDeviceReset() = 0;
};

}  // namespace devio
