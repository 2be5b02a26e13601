#pragma once
/// \file
/// A bus fed by the primary bus with the host's device-change messages.

#include "devio/Export.h"
#include "devio/hardware/DeviceChangeHeader.h"
#include "devio/hardware/IHardwareBus.h"

namespace devio {

class DEVIO_API IHardwareSecondaryBus : public IHardwareBus {
public:
    // Called after the primary bus handled the message; header may be null.
    virtual void process_wm_devicechange(unsigned event, const DeviceChangeHeader* header) = 0;
};

}  // namespace devio
