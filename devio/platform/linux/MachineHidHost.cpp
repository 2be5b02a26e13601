/*
 * Makes the Linux host this machine's HID host and names what its traces come from.
 */
#include "devio/platform/MachineHidHost.h"

#include "devio/platform/linux/LinuxHidHost.h"

namespace devio {

std::shared_ptr<IHidHost> MachineHidHost::create(std::uint16_t hintVendorId, std::string& problem) {
    std::shared_ptr<IHidHost> host = LinuxHidHost::create(hintVendorId);
    // The problem text is set only when no host comes back; on success it is left untouched.
    if (!host) problem = "the Linux HID host could not be set up";
    return host;
}

std::string MachineHidHost::traceSource() {
    return "this machine's hidraw nodes: report descriptors as the kernel gives them, and the collections parsed "
           "from them";
}

}  // namespace devio
