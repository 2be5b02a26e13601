#pragma once
// The library's top interface: the live protocol devices, library-wide state
// and configuration, and the host's run loop. Implemented by DeviceManager and
// forwarded by the facade CDevio.

#include <memory>
#include <string>
#include <vector>

#include "devio/base/ErrorCode.h"
#include "devio/base/IBusOwner.h"
#include "devio/base/IRunLoopQueue.h"
#include "devio/base/RunLoopItem.h"

namespace devio {

class IDevice;
class IHardwareBus;
class IHardwareDevice;

class IDeviceManager : public IRunLoopQueue, public IBusOwner {
public:
    class ArrivalRemoval {
    public:
        virtual void onDeviceArrival(std::shared_ptr<IDevice> /*device*/) {}
        virtual void onDeviceRemoval(std::shared_ptr<IDevice> /*device*/) {}
        virtual ~ArrivalRemoval() = default;
    };

    class ActiveChanged {
    public:
        virtual void onActiveChanged(bool /*active*/) {}
        virtual ~ActiveChanged() = default;
    };

    class UnreportedError {
    public:
        virtual void onUnreportedError(const char* /*context*/, ErrorCode /*err*/, const char* /*str*/,
                                       unsigned long /*sys*/) {}
        virtual ~UnreportedError() = default;
    };

    // Raised for every queued run-loop item: the host answers each with one
    // call_event_from_runloop() on its own thread, and does nothing else here.
    class RunLoopEvent {
    public:
        virtual void onRunLoopEvent() {}
        virtual ~RunLoopEvent() = default;
    };

    ~IDeviceManager() override = default;

    virtual std::vector<std::shared_ptr<IDevice>> devices() = 0;
    virtual std::vector<std::shared_ptr<IDevice>> devices_on_bus(std::shared_ptr<IHardwareBus> bus) = 0;
    // Stores value & 15 and returns it.
    virtual int swid(int value) = 0;
    virtual int swid() = 0;
    virtual bool is_active() = 0;
    // Returns whether the value changed.
    virtual bool set_active(bool active) = 0;
    // Raises UnreportedError from the calling thread's error record, if any.
    void report_unreported_error(const char* context) override = 0;
    void enqueue_event_for_runloop(RunLoopItem item) override = 0;
    // Runs one queued item on the calling thread.
    virtual void call_event_from_runloop() = 0;
    // Both null: discard everything.
    void remove_runloop_events(const void* subscriber, const void* producer_tag) override = 0;
    virtual void persistent_data_directory(std::string dir) = 0;
    virtual bool config_default(unsigned item, bool* value) = 0;
    virtual bool config_get(unsigned item, bool* value) = 0;
    virtual bool config_set(unsigned item, bool value) = 0;
    bool config_enabled(ConfigItem item) override {
        bool value = false;
        return config_get(item, &value) && value;
    }
    virtual bool connectToHardwareBusses() = 0;
    virtual std::shared_ptr<IDevice> makeDevice(std::shared_ptr<IHardwareDevice> hwdev, bool plainDevice,
                                                int pid) = 0;
};

}  // namespace devio
