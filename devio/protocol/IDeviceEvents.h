#pragma once
// What the components of a protocol device raise through the device
// itself: the events its subscribers hear (always with the device as their
// source) and the handle its feature objects keep. The components decide
// when; the device only raises.

#include <memory>
#include <vector>

#include "devio/base/Byte.h"
#include "devio/base/ErrorCode.h"
#include "devio/protocol/IDevice.h"

namespace devio {

class IDeviceEvents {
public:
    virtual ~IDeviceEvents() = default;

    // Empty until the device is held by a shared pointer.
    virtual std::weak_ptr<IDevice> handle() = 0;

    virtual void raise_report(const std::vector<Byte>& report, unsigned sysError, unsigned length,
                              IDevice::ReportType type) = 0;
    // report empty: the device reports a failed exchange.
    virtual void raise_write_report(const std::vector<Byte>& report, ErrorCode code, unsigned sysError) = 0;
    virtual void raise_connect(bool configuredByUs) = 0;
    virtual void raise_disconnect() = 0;
    // Lost settings are told as a disconnection followed by a connection not configured by us.
    virtual void raise_settings_lost() = 0;
    virtual void raise_firmware_changed() = 0;
};

}  // namespace devio
