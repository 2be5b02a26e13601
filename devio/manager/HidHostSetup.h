#pragma once
// The one way a program sets the library up over a HID host (this
// machine's, a simulated one, a replayed recording): the HID bus and its
// filters over the host, and the library's protocol devices on them.

#include <memory>

#include "devio/manager/ManagerFactories.h"
#include "devio/platform/HidHost.h"

namespace devio {

class HidHostSetup {
public:
    // What a device manager builds its buses and devices with over host;
    // devices: another protocol-device factory (tests), by default the library's.
    static ManagerFactories factories(std::shared_ptr<IHidHost> host, std::shared_ptr<IDeviceFactory> devices = nullptr);
    // Installs those factories into the facade (CDevio::instance()): its next
    // device manager works over host. Before the facade's first use.
    static void install(std::shared_ptr<IHidHost> host);
    // The facade lets go of the host (and of any device manager's factories):
    // before the host's objects are destroyed.
    static void uninstall();
};

}  // namespace devio
