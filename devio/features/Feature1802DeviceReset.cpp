/*
 * Implements device reset feature 0x1802 with one command. forceDeviceReset sends function 0 with
 * no parameters. On failure it logs at level 3 and returns false, without setting a thread error
 * here.
 */
#include "devio/features/Feature1802DeviceReset.h"

#include "devio/log/xLog.h"
#include "devio/protocol/FeatureRegistration.h"

namespace devio {

namespace {

constexpr const char* kTag = "Feature1802DeviceReset";

}  // namespace

DEVIO_REGISTER_FEATURE(Feature1802DeviceReset, 1802);

Feature1802DeviceReset::Feature1802DeviceReset(Byte index, std::weak_ptr<IDevice> device)
    : Feature(IFeature1802DeviceReset::kFeatureId, index, std::move(device)) {}

bool Feature1802DeviceReset::forceDeviceReset() {
    std::vector<Byte> r;
    // The reply content is never inspected; only the send result matters.
    if (sendFeatureCommand(0, {}, r, false)) return true;
    xLogPrint(kTag, 3, "devio::Feature1802DeviceReset::forceDeviceReset", "Feature1802DeviceReset::forceDeviceReset failed");
    return false;
}

}  // namespace devio
