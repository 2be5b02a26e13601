#pragma once
/// \file
/// Device-change notifications of a HID host. The bus runs wait() in a loop on
/// its own thread; other threads use wake() to get that thread's attention
/// (for requests it must run itself) and stop() to end the loop.

#include <memory>

#include "devio/Export.h"
#include "devio/platform/HidTypes.h"

namespace devio {

class IHidHandle;

class DEVIO_API IHidMonitor {
public:
    virtual ~IHidMonitor() = default;

    // Begins listening for HID arrivals and removals. Call on the thread
    // that will wait. Failure leaves the host error.
    virtual HostResult<bool> start() = 0;

    // Blocks until the next event. Wake and Stopped are events too; after
    // stop() every call returns Stopped.
    virtual HidMonitorEvent wait() = 0;

    virtual void wake() = 0;
    virtual void stop() = 0;

    // Asks for a HandleRemoval event when the device behind this open handle
    // leaves. The registration stays until unwatchHandle().
    virtual HostResult<HidNotificationId> watchHandle(const std::shared_ptr<IHidHandle>& handle) = 0;
    virtual void unwatchHandle(HidNotificationId notification) = 0;
};

}  // namespace devio
