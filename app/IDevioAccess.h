#pragma once
// The dialog's way into the device library: the facade's operations it uses.
// The product forwards to the global facade; tests give a fake manager.

#include <memory>
#include <vector>

namespace devio {
class IDevice;
class IDeviceManager;
}  // namespace devio

namespace r88app {

class IDevioAccess {
public:
    virtual ~IDevioAccess() = default;
    virtual bool config_set(unsigned item, bool value) = 0;
    // The producer of the manager's events (the facade's conversion).
    virtual std::shared_ptr<devio::IDeviceManager> deviceManager() = 0;
    virtual std::vector<std::shared_ptr<devio::IDevice>> devices() = 0;
    // Runs one queued library event on the calling thread.
    virtual void call_event_from_runloop() = 0;
};

}  // namespace r88app
