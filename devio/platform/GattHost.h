#pragma once
/// \file
/// The host's Bluetooth Low Energy GATT client as the GATT bus needs it: the
/// services of one UUID that are present, opening one, and a watch for their
/// arrival and removal. Paths are lower case (see HidText.h).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devio/Export.h"
#include "devio/platform/GattHandle.h"
#include "devio/platform/GattTypes.h"

namespace devio {

class DEVIO_API IGattHost {
public:
    using ServiceCallback = std::function<void(const GattServiceChange&)>;

    virtual ~IGattHost() = default;

    // Paths of the present services with this UUID; failure when the host's
    // Bluetooth stack cannot be reached.
    virtual HostResult<std::vector<std::string>> findServices(const std::string& serviceUuid) = 0;

    virtual HostResult<std::shared_ptr<IGattHandle>> open(const std::string& path) = 0;

    // Arrivals and removals of services with this UUID go to callback, on a
    // thread of the host, until unwatched. The callback must not block on
    // this host. Once unwatchServices() returns the callback is not called
    // again: it waits for a call in progress, unless called from that call.
    virtual HostResult<GattRegistrationId> watchServices(const std::string& serviceUuid,
                                                         ServiceCallback callback) = 0;
    virtual void unwatchServices(GattRegistrationId registration) = 0;

    // As IHidHost::lockScope.
    virtual std::string lockScope() const { return {}; }
};

}  // namespace devio
