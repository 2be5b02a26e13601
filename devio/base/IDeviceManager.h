#pragma once
/// \file
/// The device manager's interface and its events.

#include <memory>
#include <string>
#include <vector>

#include "devio/Export.h"
#include "devio/base/ErrorCode.h"
#include "devio/base/IBusOwner.h"
#include "devio/base/IRunLoopQueue.h"
#include "devio/base/RunLoopItem.h"

namespace devio {

class IDevice;
class IHardwareBus;
class IHardwareDevice;

/// The library's top interface: the live protocol devices, library-wide state
/// and configuration, and the host's run loop. Implemented by the library's
/// device manager and forwarded by the facade CDevio, through which programs
/// reach it.
///
/// \par Threads
/// The device manager handles plug events and its retry timer through the
/// run loop and keeps its device list and buses without a lock of their own:
/// call it from the thread that calls call_event_from_runloop(). config_get(),
/// config_default(), is_active(), swid() and report_unreported_error() may be
/// called from any thread, and so may the queue operations of IRunLoopQueue.
/// Failing calls leave the reason in the calling thread's ThreadError record.
/// Each event class below says where it is raised; a run-loop subscriber
/// gets it on the run-loop thread whatever the raising thread.
class DEVIO_API IDeviceManager : public IRunLoopQueue, public IBusOwner {
public:
    /// A device was made for accepted hardware (arrival), or its hardware left
    /// (removal). Raised where the manager handles plug events: on the
    /// run-loop thread, or within the call that builds its buses (the first
    /// ArrivalRemoval subscription, the first devices(), a config_set() that
    /// changes an item). The devices found while a subscription starts the
    /// buses are not announced to it: take devices() after subscribing.
    class ArrivalRemoval {
    public:
        virtual void onDeviceArrival(std::shared_ptr<IDevice> /*device*/) {}
        virtual void onDeviceRemoval(std::shared_ptr<IDevice> /*device*/) {}
        virtual ~ArrivalRemoval() = default;
    };

    /// Raised by set_active() on its caller's thread: when the value changes,
    /// and on every set_active(true).
    class ActiveChanged {
    public:
        virtual void onActiveChanged(bool /*active*/) {}
        virtual ~ActiveChanged() = default;
    };

    /// An error no caller will hear of: a failure on one of the library's own
    /// threads, or a retry given up. Raised on the thread that met it; err,
    /// str and sys are that thread's ThreadError record, context says where.
    class UnreportedError {
    public:
        virtual void onUnreportedError(const char* /*context*/, ErrorCode /*err*/, const char* /*str*/,
                                       unsigned long /*sys*/) {}
        virtual ~UnreportedError() = default;
    };

    /// Raised for every queued run-loop item: the host answers each with one
    /// call_event_from_runloop() on its own thread, and does nothing else here.
    ///
    /// Subscribe with immediate delivery; run-loop delivery of this event is
    /// refused (Failure). It is raised on the thread that queued the item,
    /// with that producer's lock held, so the handler only wakes the host's
    /// thread. A new subscription gets one event for each item already
    /// queued. There may be more events than items: a call that finds the
    /// queue empty does nothing.
    class RunLoopEvent {
    public:
        virtual void onRunLoopEvent() {}
        virtual ~RunLoopEvent() = default;
    };

    ~IDeviceManager() override = default;

    /// The live protocol devices; the first call builds the buses. Empty with
    /// NoError in the thread's record when there is none, empty with the
    /// reason there when the buses could not be built.
    virtual std::vector<std::shared_ptr<IDevice>> devices() = 0;
    virtual std::vector<std::shared_ptr<IDevice>> devices_on_bus(std::shared_ptr<IHardwareBus> bus) = 0;
    /// Stores value & 15 and returns it.
    virtual int swid(int value) = 0;
    virtual int swid() = 0;
    virtual bool is_active() = 0;
    /// Returns whether the value changed.
    virtual bool set_active(bool active) = 0;
    /// Raises UnreportedError from the calling thread's error record, if any.
    void report_unreported_error(const char* context) override = 0;
    void enqueue_event_for_runloop(RunLoopItem item) override = 0;
    /// Runs one queued item on the calling thread (none when the queue is
    /// empty). The calling thread is the host's run-loop thread: run-loop
    /// subscribers are called here.
    virtual void call_event_from_runloop() = 0;
    /// Both null: discard everything.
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
