#pragma once
/// \file
/// A device as the protocol sees it, and its events.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devio/Export.h"
#include "devio/base/Byte.h"
#include "devio/base/ErrorCode.h"
#include "devio/base/ThreadError.h"
#include "devio/protocol/IFeature.h"

namespace devio {

class IDeviceManager;
class IFeature;
class IHardwareBus;

/// The protocol-level view of one device: command exchange, report routing,
/// feature access and its configuration ownership. The device manager makes
/// one for each device it accepts and announces it with
/// IDeviceManager::ArrivalRemoval; its features are reached with feature().
///
/// \par Threads
/// Which thread calls a subscriber. With run-loop delivery: the thread that
/// drains the run loop, always. With immediate delivery:
/// - Report, and every feature event raised from a report: the device's read
///   thread, in arrival order, never nested in a caller's synchronous call.
///   (For a device behind a receiver that is the receiver's read thread; for
///   a device the host shows as one node per report length, the thread of
///   the node that carried the report.)
///   A synchronous exchange returns once the reports that arrived before its
///   reply have been raised; its own reply may be raised a moment later. A
///   handler there cannot wait for a reply of the same device: only that
///   thread would read it. Such an exchange fails at once with
///   CannotPerformBlockingWriteOnReadThread, whatever carries the device (a
///   node of its own, a receiver, several nodes, Bluetooth Low Energy).
/// - Connect and ConfigChange: the thread that handles the connection: the
///   run loop's for the library's own timers and for devices behind a
///   receiver, the host bus's thread for a device's own arrival, or the
///   thread that called confirm_configuration() or a setter.
/// - WriteReport: the thread that wrote (for a failed exchange, the thread
///   that asked for it).
///
/// sendSynchronousCommand(), and everything built on it (the feature
/// functions that ask the device, and feature_by_id(), features() and
/// feature() when they must read the feature table), block the calling
/// thread. A call that fails returns false or an empty result and leaves
/// the reason in the calling thread's ThreadError record.
class DEVIO_API IDevice {
public:
    /// Class of a received report.
    enum ReportType {
        Unhandled = 0,
        CommandResponse = 1,
        OtherSoftwareResponse = 2,
        Notification = 3,
    };

    class Report {
    public:
        virtual void onReport(const std::vector<Byte>& /*report*/, unsigned /*sysError*/, unsigned /*length*/,
                              IDevice::ReportType /*type*/) {}
        virtual ~Report() = default;
    };

    class WriteReport {
    public:
        /// report is empty when the device itself reports a failed exchange.
        virtual void onWriteReport(const std::vector<Byte>& /*report*/, ErrorCode /*code*/, unsigned /*n*/) {}
        virtual ~WriteReport() = default;
    };

    class Connect {
    public:
        virtual void onConnect(std::shared_ptr<IDevice> /*device*/, bool /*configuredByUs*/) {}
        virtual void onDisconnect(std::shared_ptr<IDevice> /*device*/) {}
        virtual void onFirmwareChanged(std::shared_ptr<IDevice> /*device*/) {}
        virtual ~Connect() = default;
    };

    class ConfigChange {
    public:
        virtual void onConfigChange() {}
        virtual ~ConfigChange() = default;
    };

    virtual void initDevice(std::shared_ptr<IDeviceManager> manager) = 0;
    virtual void uninitDevice() = 0;
    virtual ~IDevice() = default;
    virtual bool connected() = 0;
    virtual bool removed() = 0;
    virtual int hardware_type() = 0;
    virtual int bus_type() = 0;
    virtual int device_number() = 0;
    virtual std::shared_ptr<IHardwareBus> bus() = 0;
    virtual std::string path() = 0;
    virtual std::uint16_t pid() = 0;
    virtual std::string name() = 0;
    virtual int swid() = 0;
    virtual int receiver_counter() = 0;
    virtual bool set_configured(std::shared_ptr<IFeature> feature) = 0;
    virtual bool is_configured() = 0;
    virtual bool set_pending(std::shared_ptr<IFeature> feature) = 0;
    virtual bool has_pending() = 0;
    virtual bool shutdown() = 0;
    virtual void forget() = 0;
    virtual std::weak_ptr<IDeviceManager> device_manager() = 0;
    virtual std::shared_ptr<IFeature> feature_by_id(int featureId) = 0;
    virtual std::vector<std::shared_ptr<IFeature>> features() = 0;
    virtual bool sendCommand(const std::vector<Byte>& request, bool blocking) = 0;
    /// Blocks the calling thread for one exchange with its retries: each
    /// attempt waits at most DeviceTiming::exchange_lock_wait (6 s) for the
    /// device's cross-process mutex (another program's exchange with the
    /// device), then fails with NoResponse as an unanswered exchange does, and
    /// at most DeviceTiming::exchange_timeout (3 s) for the reply. An attempt
    /// that fails softly (NoResponse among others) is retried, up to ten
    /// times, each retry after a growing pause and a ping: a device that stays
    /// silent holds the caller for up to about a minute. Refused on the thread
    /// that raises the device's reports (CannotPerformBlockingWriteOnReadThread).
    virtual bool sendSynchronousCommand(const std::vector<Byte>& request, std::vector<Byte>& reply, int useCache,
                                        const std::vector<int>& matchList) = 0;
    virtual void abandon() = 0;
    virtual bool retry_load_feature_root() = 0;
    virtual int receiver_query() = 0;
    virtual void confirm_configuration() = 0;

    /// The feature of interface T (numbered T::kFeatureId). Empty when the
    /// device lacks it (error left by feature_by_id) or the object found is
    /// of another interface (Failure, "cannot cast feature to proper type").
    template <class T>
    std::shared_ptr<T> feature();
};

template <class T>
std::shared_ptr<T> IDevice::feature() {
    std::shared_ptr<IFeature> found = feature_by_id(T::kFeatureId);
    if (!found) return nullptr;
    std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(found);
    if (!typed) set_thread_error(Failure, 0, "cannot cast feature to proper type");
    return typed;
}

}  // namespace devio
