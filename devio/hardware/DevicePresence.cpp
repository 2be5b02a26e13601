/*
 * Answers whether a path is still listed on a bus by walking a fresh `bus.devices()` list,
 * comparing each device's path exactly. On a miss it logs at the caller's chosen level, runs the
 * caller's gone-callback, and only then returns false.
 */
#include "devio/hardware/DevicePresence.h"

#include "devio/hardware/IHardwareBus.h"
#include "devio/hardware/IHardwareDevice.h"
#include "devio/log/xLog.h"

namespace devio {

bool DevicePresence::verify(IHardwareBus& bus, const std::string& path, const Logging& logging,
                            const std::function<void()>& reportGone) {
    const std::string fn = std::string("devio::") + logging.busName + "::verify_device_exists";
    for (const auto& device : bus.devices()) {
        if (device->path() == path) {
            xLogPrint(logging.tag, 2, fn.c_str(), "%s::verify_device_exists - device is present: %s", logging.busName,
                      path.c_str());
            return true;
        }
    }
    xLogPrint(logging.tag, logging.lostLevel, fn.c_str(), "%s::verify_device_exists - device was lost: %s",
              logging.busName, path.c_str());
    reportGone();
    return false;
}

}  // namespace devio
