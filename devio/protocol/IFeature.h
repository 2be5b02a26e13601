#pragma once
/// \file
/// The base interface of a device's features.

#include <memory>
#include <vector>

#include "devio/Export.h"
#include "devio/base/Byte.h"

namespace devio {

class IDevice;

/// Base interface of every feature object of a Tavro 2.0 device. The typed
/// operations of a feature live in its own interface (IFeature0003FirmwareInfo,
/// ...), which does not derive from this one: IDevice::feature() finds the
/// object by the typed interface.
///
/// \par Threads
/// sendFeatureCommand() and sendFeatureCommandMatching() are synchronous
/// exchanges (IDevice::sendSynchronousCommand()): they block the calling
/// thread until the reply, a failure or the time-outs, unless useCache lets
/// the reply cache answer. The typed interfaces' functions that ask the
/// device are built on them and block alike; do not call them from an
/// immediate handler of the same device's reports. FeatureReport and the
/// typed interfaces' events are raised from the device's reports: with
/// immediate delivery on its read thread (see IDevice). A typed function
/// that raises an event itself says so (0x00D0's DFUSendPacket() raises the
/// reply as a status report on its caller's thread). A call that fails
/// returns false and leaves the reason in the calling thread's ThreadError
/// record.
class DEVIO_API IFeature {
public:
    /// Raised for the reports that reach this feature's index. params holds the
    /// report's bytes from offset 4 on (3 for a short report, 16 for a long one).
    class FeatureReport {
    public:
        /// A notification from the device (swid 0).
        virtual void onFeatureReport(int /*function*/, const std::vector<Byte>& /*params*/) {}
        /// A reply no request of this program was waiting for: usually another
        /// program's exchange with the device.
        virtual void onUnexpectedResponse(unsigned /*function*/, unsigned /*swid*/,
                                          const std::vector<Byte>& /*params*/) {}
        virtual ~FeatureReport() = default;
    };

    virtual ~IFeature() = default;

    virtual int featureId() = 0;
    /// True when the request was handed to the hardware; nothing waits for a reply.
    virtual bool sendFeatureCommandNoReply(int function, const std::vector<Byte>& params) = 0;
    /// reply receives the reply's parameter bytes (offset 4 on).
    virtual bool sendFeatureCommand(int function, const std::vector<Byte>& params,
                                    std::vector<Byte>& reply, bool useCache) = 0;
    virtual bool sendFeatureCommandMatching(int function, const std::vector<Byte>& params,
                                            std::vector<Byte>& reply, bool useCache,
                                            std::vector<int> matchPositions) = 0;
    virtual bool is_configured() = 0;
    virtual bool is_pending() = 0;
    /// Empty once the device is gone.
    virtual std::shared_ptr<IDevice> device() = 0;
    virtual bool obsolete() = 0;
    virtual bool hidden() = 0;
    virtual bool engineering() = 0;
    virtual Byte featureIndex() = 0;
    virtual int version() = 0;
    virtual std::shared_ptr<IFeature> self() = 0;
};

}  // namespace devio
