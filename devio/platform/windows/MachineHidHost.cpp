/*
 * Uses the Windows HID host as this machine's host, ignoring the vendor hint, and says what a
 * trace taken from it holds.
 */
#include "devio/platform/MachineHidHost.h"

#include "devio/platform/windows/WindowsHidHost.h"

namespace devio {

std::shared_ptr<IHidHost> MachineHidHost::create(std::uint16_t /*hintVendorId*/, std::string& problem) {
    std::shared_ptr<IHidHost> host = WindowsHidHost::create();
    // A null host is passed on to the caller with problem set, and nothing else is tried.
    if (!host) problem = "the Windows HID host could not be set up";
    return host;
}

std::string MachineHidHost::traceSource() {
    return "this machine's Windows HID collections: their capabilities and value and button lists as Windows "
           "gives them; Windows gives no report descriptor";
}

}  // namespace devio
