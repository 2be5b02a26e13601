/*
 * Forwards every IDevioAccess call unchanged to a devio::CDevio facade, the process's instance by
 * default or one passed in; only a reference is kept, so that facade must outlive this object.
 */
#include "app/CDevioAccess.h"

#include "devio/manager/CDevio.h"

namespace r88app {

CDevioAccess::CDevioAccess() : facade_(devio::CDevio::instance()) {}

CDevioAccess::CDevioAccess(devio::CDevio& facade) : facade_(facade) {}

bool CDevioAccess::config_set(unsigned item, bool value) { return facade_.config_set(item, value); }

std::shared_ptr<devio::IDeviceManager> CDevioAccess::deviceManager() {
    // The cast uses the facade's conversion to the device manager's shared pointer.
    return static_cast<std::shared_ptr<devio::IDeviceManager>>(facade_);
}

std::vector<std::shared_ptr<devio::IDevice>> CDevioAccess::devices() { return facade_.devices(); }

void CDevioAccess::call_event_from_runloop() { facade_.call_event_from_runloop(); }

}  // namespace r88app
