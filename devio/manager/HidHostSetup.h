#pragma once
// The one way a program sets the library up over a HID host (this
// machine's, a simulated one, a replayed recording): the hardware factory
// that builds the HID bus over the host and protocol devices on it.

#include <memory>

#include "devio/base/IHardwareFactory.h"
#include "devio/platform/HidHost.h"

namespace devio {

class HidHostSetup {
public:
    // What a device manager builds its buses and devices with over host;
    // devices: another protocol-device factory (tests), by default the library's.
    static std::shared_ptr<IHardwareFactory> factory(std::shared_ptr<IHidHost> host,
                                                     std::shared_ptr<IHardwareFactory> devices = nullptr);
    // Installs that factory into the facade (CDevio::instance()): its next
    // device manager works over host. Before the facade's first use.
    static void install(std::shared_ptr<IHidHost> host);
    // The facade lets go of the host (and of any device manager's factory):
    // before the host's objects are destroyed.
    static void uninstall();
};

}  // namespace devio
