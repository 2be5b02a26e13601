#pragma once
/// \file
/// Setting the library up over a HID host.

#include <memory>
#include <string>

#include "devio/Export.h"
#include "devio/manager/ManagerFactories.h"
#include "devio/platform/HidHost.h"

namespace devio {

/// The one way a program sets the library up over a HID host (this
/// machine's, a simulated one, a replayed recording): the HID bus and its
/// filters over the host, and the library's protocol devices on them.
///
/// \par Threads
/// install() and uninstall() hand factories to the facade under its lock,
/// from any thread, but take effect only for the next device manager, which
/// keeps the factories it was made with: call them before the facade's first
/// use, or after CDevio::reset(). The host is then called from the library's
/// threads (see IHidHost).
class DEVIO_API HidHostSetup {
public:
    /// What a device manager builds its buses and devices with over host;
    /// devices: another protocol-device factory (tests), by default the library's.
    static ManagerFactories factories(std::shared_ptr<IHidHost> host, std::shared_ptr<IDeviceFactory> devices = nullptr);
    /// Installs those factories into the facade (CDevio::instance()): its next
    /// device manager works over host. Before the facade's first use.
    static void install(std::shared_ptr<IHidHost> host);
    /// Installs this machine's HID host (hidraw and udev on Linux, with the
    /// Bluetooth stack where one runs). False, with why set, when this system
    /// has none; the facade is then left as it was.
    static bool installThisMachine(std::string& why);
    /// The facade lets go of the host (and of any device manager's factories):
    /// before the host's objects are destroyed.
    static void uninstall();
};

}  // namespace devio
